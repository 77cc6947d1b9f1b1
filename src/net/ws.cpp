// The connection and relay threads over a WebSocket (Boost.Beast over Asio and OpenSSL). Each
// thread owns its I/O context and runs it only inside its own passes: one read stays
// outstanding across passes, so a message that arrives slowly is never cut by the pass length.
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <curl/curl.h>
#include <fmt/format.h>

#include "base/jobs.h"
#include "base/log.h"
#include "base/settings.h"
#include "net/dominios.h"
#include "net/http.h"
#include "net/net.h"
#include "net/url.h"

namespace qz::net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using ms = std::chrono::milliseconds;

std::mutex tempos_mu;
Tempos tempos_v;
std::mutex resolver_mu;
Resolve resolver_v;
// Relay threads that have not ended their work yet (their OpenSSL state included).
std::atomic<int> relays{0};

constexpr std::string_view user_agent =
    "Mozilla/5.0 (iPhone; CPU iPhone OS 16_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
    "Gecko) QZMobileNativo/0.1 Mobile QZMobileApp/20261069";

// The upgrade request: where to connect and what to ask for.
struct Pedido {
    bool tls = false;
    std::string host;     // without brackets
    std::string host_hdr; // Host header: the host as written, with a non-default port
    uint16_t porta = 0;
    std::string alvo;   // path and query
    std::string origem; // Origin
};

Res<Pedido> pedido(const std::string& url) {
    http::Url u;
    if (!u.set(url)) return err("endereco invalido: {}", para_log(url));
    Pedido p;
    const std::string esquema = u.get(CURLUPART_SCHEME);
    if (esquema == "ws") {
        const char* t = std::getenv("QZ_TESTE_WS");
        if (!t || std::string_view(t) != "1")
            return err("ws:// sem QZ_TESTE_WS=1: {}", para_log(url));
    } else if (esquema != "wss") {
        return err("esquema nao suportado: {}", limpo(esquema));
    }
    p.tls = esquema == "wss";
    std::string host = u.get(CURLUPART_HOST);
    if (host.empty()) return err("endereco sem host: {}", para_log(url));
    p.host_hdr = host;
    while (host.starts_with('['))
        host.erase(0, 1);
    while (host.ends_with(']'))
        host.pop_back();
    p.host = host;
    const std::string porta = u.get(CURLUPART_PORT);
    p.porta = p.tls ? 443 : 80;
    if (!porta.empty()) {
        unsigned long n = std::stoul(porta); // curl checked it is a number within 0..65535
        if (n == 0) return err("porta invalida: {}", para_log(url));
        if (n != p.porta) p.host_hdr += ":" + porta;
        p.porta = static_cast<uint16_t>(n);
    }
    p.alvo = u.get(CURLUPART_PATH);
    if (p.alvo.empty()) p.alvo = "/";
    if (std::string q = u.get(CURLUPART_QUERY); !q.empty()) p.alvo += "?" + q;
    p.origem = "https://" + dominios::ativo();
    return p;
}

Res<std::vector<std::string>> resolve_sistema(const std::string& host) {
    asio::io_context ioc;
    tcp::resolver r(ioc);
    beast::error_code ec;
    auto res = r.resolve(host, "", ec);
    if (ec) return err(ec.message());
    std::vector<std::string> v;
    for (const auto& e : res)
        v.push_back(e.endpoint().address().to_string());
    return v;
}

using Relogio = std::chrono::steady_clock;

// The TCP stream's rate policy, which limits nothing: it sees every read of the socket (under
// TLS the encrypted bytes too) and keeps their count and the instant of the last one, for the
// time-out of a message that stops arriving.
class Chegada {
  public:
    uint64_t bytes = 0;
    Relogio::time_point ultimo = Relogio::now();

  private:
    friend class beast::rate_policy_access;
    static size_t available_read_bytes() noexcept { return std::numeric_limits<size_t>::max(); }
    static size_t available_write_bytes() noexcept { return std::numeric_limits<size_t>::max(); }
    void transfer_read_bytes(size_t n) noexcept {
        if (n == 0) return;
        bytes += n;
        ultimo = Relogio::now();
    }
    static void transfer_write_bytes(size_t) noexcept {}
    static void on_timer() noexcept {}
};

using Tcp = beast::basic_stream<tcp, asio::any_io_executor, Chegada>;
using Plain = websocket::stream<Tcp>;
using TlsTcp = beast::ssl_stream<Tcp>;
using Tls = websocket::stream<TlsTcp>;

// The end of a TLS connection, which the WebSocket layer runs after a close handshake and after
// it failed the connection for a protocol error (found by argument-dependent look-up through
// `Chegada`): the TLS close sent, then the socket closed. What the peer does meanwhile (a
// WebSocket close frame after our close notify, a cut) is no news, so this step reports no
// error of its own and the one that ended the connection is what the read gives.
struct FimTls {
    TlsTcp& s;
    bool enviado = false;
    template <class Self> void operator()(Self& self, beast::error_code = {}) {
        if (!enviado) {
            enviado = true;
            s.async_shutdown(std::move(self));
            return;
        }
        beast::error_code ign;
        beast::get_lowest_layer(s).socket().close(ign);
        self.complete(beast::error_code{});
    }
};
template <class H> auto async_teardown(beast::role_type, TlsTcp& s, H&& h) {
    return asio::async_compose<H, void(beast::error_code)>(FimTls{s}, h, s);
}

// Completion of one asynchronous step. Shared with its handler, so that a handler that runs
// late (after its deadline) never writes into a finished call.
struct Passo {
    bool feito = false;
    beast::error_code ec;
};
using PassoP = std::shared_ptr<Passo>;
auto marca(const PassoP& p) {
    return [p](beast::error_code ec, auto&&...) {
        p->ec = ec;
        p->feito = true;
    };
}

// What one read pass gave.
struct Leitura {
    // Parado: a message partly read, and no byte for `Tempos::parado`.
    enum Tipo { Nada, Texto, Binario, Fechou, Erro, Grande, Parado } tipo = Nada;
    std::string dados;
    websocket::close_reason razao;
    beast::error_code ec;
};

// An open WebSocket with its own I/O context; used by one thread only.
class Ws {
  public:
    Ws() : ctx_(ssl::context::tls_client) {}

    // Resolves, connects and runs both handshakes (the opening step: time-outs through
    // `tempos`); an error text on failure. A server that answers with an extension or a
    // subprotocol the request did not offer fails the opening.
    std::optional<std::string> abre(const Pedido& p, const Tempos& t);

    // When `f` holds, a wait of the opening or of a send gives up within a slice of 20 ms and
    // the socket is cut: the owner's stop. Closing waits regardless.
    void interrompe_com(std::function<bool()> f) { para_ = std::move(f); }
    bool parou() const { return para_ && para_(); }

    Leitura le(ms passo);
    // Starts or continues reading one message, a piece at a time, so that its size is checked
    // while it arrives.
    void ler();
    bool escreve(std::string_view dados, bool texto, ms limite);
    // Sends a close (without a code unless `razao` has one) and waits for the answer; past
    // `limite` the socket is cut.
    void fecha(ms limite, websocket::close_reason razao = {});

  private:
    // The open stream, whichever it is. Not through std::visit: clang 19 then leaves the
    // virtual members of the library's handler templates that the call instantiates undefined,
    // and the programs that link this file (the fuzz build's) do not link.
    template <class F> decltype(auto) com(F&& f) {
        if (auto* t = std::get_if<std::unique_ptr<Tls>>(&s_)) return f(**t);
        return f(*std::get<std::unique_ptr<Plain>>(s_));
    }
    Tcp& baixo() {
        return com([](auto& ws) -> Tcp& { return beast::get_lowest_layer(ws); });
    }
    const Chegada& chegada() { return baixo().rate_policy(); }
    // Runs the context until `feito` or the deadline; false on the deadline, and on the
    // owner's stop when `interrompivel`.
    bool espera(const bool& feito, ms limite, bool interrompivel = true);

    // Declared first so it is destroyed last: the streams and pending handlers refer to it.
    asio::io_context ioc_;
    ssl::context ctx_;
    std::variant<std::unique_ptr<Plain>, std::unique_ptr<Tls>> s_;
    beast::flat_buffer buf_;
    bool lendo_ = false, lido_ = false, grande_ = false, fechou_ = false;
    beast::error_code ec_leitura_;
    std::function<bool()> para_;
    ms parado_{0};
    // The socket's byte count when the last message or control frame was whole: more bytes
    // than this, or any in `buf_`, mean a message is partly read.
    uint64_t marca_ = 0;
};

bool Ws::espera(const bool& feito, ms limite, bool interrompivel) {
    const auto fim = Relogio::now() + limite;
    while (!feito) {
        const auto agora = Relogio::now();
        if (agora >= fim) return false;
        ioc_.restart();
        ioc_.run_one_for(std::min<Relogio::duration>(fim - agora, ms(20)));
        // A step that finishes at once is never cut: the stop gives up only on a wait.
        if (!feito && interrompivel && parou()) return false;
    }
    return true;
}

std::optional<std::string> Ws::abre(const Pedido& p, const Tempos& t) {
    auto [destino, porta] = http::destino(p.host, p.porta);
    Resolve r;
    {
        std::lock_guard lk(resolver_mu);
        r = resolver_v;
    }
    auto nomes = r ? r(destino) : resolve_sistema(destino);
    if (parou()) return std::string("interrompido");
    if (!nomes) return fmt::format("dns {}: {}", limpo(destino), nomes.error());
    std::vector<tcp::endpoint> ends;
    for (const std::string& n : *nomes) {
        beast::error_code ec;
        auto a = asio::ip::make_address(n, ec);
        if (!ec) ends.emplace_back(a, porta);
    }
    std::ranges::stable_partition(ends, [](const tcp::endpoint& e) { return e.address().is_v4(); });

    if (p.tls) {
        if (!http::raizes(ctx_.native_handle()))
            return std::string("raizes de confianca indisponiveis");
        ctx_.set_verify_mode(ssl::verify_peer);
        s_ = std::make_unique<Tls>(ioc_, ctx_);
    } else {
        s_ = std::make_unique<Plain>(ioc_);
    }
    std::string erro = fmt::format("sem endereco para {}", limpo(destino));
    bool ligado = false;
    for (const tcp::endpoint& e : ends) {
        Tcp& low = baixo();
        auto st = std::make_shared<Passo>();
        low.expires_after(t.conecta);
        low.async_connect(e, marca(st));
        if (!espera(st->feito, t.conecta + ms(1000))) {
            low.close();
            espera(st->feito, ms(1000), false);
            st->ec = beast::error::timeout;
        }
        if (parou()) return std::string("interrompido");
        const beast::error_code ec = st->ec;
        if (!ec) {
            ligado = true;
            break;
        }
        low.close();
        const std::string a =
            e.address().is_v6() ? "[" + e.address().to_string() + "]" : e.address().to_string();
        erro = fmt::format("{}:{}: {}", a, e.port(), ec.message());
    }
    if (!ligado) return erro;

    Tcp& low = baixo();
    beast::error_code ign;
    low.socket().set_option(tcp::no_delay(true), ign);

    // Both handshakes under one deadline each; the stream's own expiry cancels a silent peer.
    auto aperto = [&](const PassoP& st) -> std::optional<std::string> {
        if (!espera(st->feito, t.aperto + ms(1000))) {
            low.close();
            espera(st->feito, ms(1000), false);
            return std::string(parou() ? "interrompido" : "tempo esgotado no aperto de mao");
        }
        if (st->ec == beast::error::timeout) return std::string("tempo esgotado no aperto de mao");
        if (st->ec) return st->ec.message();
        return std::nullopt;
    };
    if (auto* tls = std::get_if<std::unique_ptr<Tls>>(&s_)) {
        ::SSL* h = (*tls)->next_layer().native_handle();
        beast::error_code ip_ec;
        (void)asio::ip::make_address(p.host, ip_ec);
        if (ip_ec) {
            ::SSL_set_tlsext_host_name(h, p.host.c_str());
            ::SSL_set1_host(h, p.host.c_str());
        } else {
            ::X509_VERIFY_PARAM_set1_ip_asc(::SSL_get0_param(h), p.host.c_str());
        }
        low.expires_after(t.aperto);
        auto st = std::make_shared<Passo>();
        (*tls)->next_layer().async_handshake(ssl::stream_base::client, marca(st));
        if (auto e = aperto(st)) return e;
    }
    return com([&](auto& ws) -> std::optional<std::string> {
        ws.set_option(
            websocket::stream_base::decorator([origem = p.origem](websocket::request_type& req) {
                req.set(beast::http::field::user_agent, user_agent);
                req.set(beast::http::field::origin, origem);
            }));
        // The size is checked by `ler` as the message arrives; the library's own check would
        // refuse a large frame by its header and lose the reason in the TLS teardown.
        ws.read_message_max(0);
        ws.auto_fragment(false);
        // The server's close frame decides how the connection ended, whatever the teardown
        // after it gives (a peer that cuts TCP without the TLS close alert, for one). A control
        // frame read whole leaves no message partly read.
        ws.control_callback([this](websocket::frame_type k, beast::string_view) {
            if (k == websocket::frame_type::close) fechou_ = true;
            marca_ = chegada().bytes;
        });
        low.expires_after(t.aperto);
        // The answer stays alive in the shared step until the handler has run.
        struct Aperto : Passo {
            websocket::response_type res;
        };
        auto st = std::make_shared<Aperto>();
        ws.async_handshake(st->res, p.host_hdr, p.alvo, marca(st));
        if (auto e = aperto(st)) return e;
        low.expires_never();
        // Nothing was offered, so an extension or a subprotocol in the answer fails the
        // connection (a compressed stream would otherwise be taken as agreed).
        for (const auto& [campo, erro] :
             {std::pair{beast::http::field::sec_websocket_extensions, "extensao nao oferecida"},
              std::pair{beast::http::field::sec_websocket_protocol,
                        "subprotocolo nao oferecido"}}) {
            if (auto it = st->res.find(campo); it != st->res.end()) {
                low.close();
                return fmt::format("{}: {}", erro,
                                   limpo(std::string_view(it->value().data(), it->value().size())));
            }
        }
        parado_ = t.parado;
        marca_ = chegada().bytes;
        return std::nullopt;
    });
}

void Ws::ler() {
    const size_t falta = settings::ws_max_msg + 1 - std::min(buf_.size(), settings::ws_max_msg);
    com([&](auto& ws) {
        ws.async_read_some(buf_, std::min<size_t>(falta, 64 * 1024),
                           [this](beast::error_code ec, size_t) {
                               if (ec) {
                                   ec_leitura_ = ec;
                                   lido_ = true;
                               } else if (buf_.size() > settings::ws_max_msg) {
                                   grande_ = true;
                                   lido_ = true;
                               } else if (com([](auto& w) { return w.is_message_done(); })) {
                                   lido_ = true;
                               } else {
                                   ler();
                               }
                           });
    });
}

Leitura Ws::le(ms passo) {
    if (!lendo_) {
        buf_.clear();
        lendo_ = true;
        lido_ = false;
        ler();
    }
    if (!lido_) {
        ioc_.restart();
        ioc_.run_for(passo);
    }
    Leitura r;
    if (!lido_) {
        const Chegada& c = chegada();
        const bool meio = c.bytes > marca_ || buf_.size() > 0;
        if (meio && parado_ > ms(0) && Relogio::now() - c.ultimo >= parado_)
            r.tipo = Leitura::Parado;
        return r;
    }
    lendo_ = false;
    marca_ = chegada().bytes;
    if (grande_) {
        r.tipo = Leitura::Grande;
        return r;
    }
    if (ec_leitura_ == websocket::error::closed || (ec_leitura_ && fechou_)) {
        r.tipo = Leitura::Fechou;
        r.razao = com([](auto& ws) { return ws.reason(); });
        return r;
    }
    if (ec_leitura_) {
        r.tipo = Leitura::Erro;
        r.ec = ec_leitura_;
        return r;
    }
    r.tipo = com([](auto& ws) { return ws.got_text(); }) ? Leitura::Texto : Leitura::Binario;
    r.dados = beast::buffers_to_string(buf_.data());
    return r;
}

bool Ws::escreve(std::string_view dados, bool texto, ms limite) {
    // The bytes stay alive in the shared step until the handler has run.
    struct Escrita : Passo {
        std::string b;
    };
    auto st = std::make_shared<Escrita>();
    st->b.assign(dados);
    com([&](auto& ws) {
        ws.text(texto);
        ws.async_write(asio::buffer(st->b), [st](beast::error_code ec, size_t) {
            st->ec = ec;
            st->feito = true;
        });
    });
    if (!espera(st->feito, limite)) {
        // A write that cannot finish, or the owner's stop: the connection is given up.
        baixo().close();
        espera(st->feito, ms(1000), false);
        return false;
    }
    return !st->ec;
}

void Ws::fecha(ms limite, websocket::close_reason razao) {
    auto st = std::make_shared<Passo>();
    com([&](auto& ws) { ws.async_close(razao, marca(st)); });
    if (!espera(st->feito, limite, false)) {
        baixo().close();
        espera(st->feito, ms(1000), false);
    }
}

// "4003 \"bye\"", or "sem quadro" for a close without code.
std::string quadro_fecho(const websocket::close_reason& r) {
    if (r.code == websocket::close_code::none) return "sem quadro";
    return fmt::format("{} \"{}\"", static_cast<unsigned>(r.code),
                       limpo(std::string_view(r.reason.data(), r.reason.size())));
}

// Seconds as an error text writes them: "15 s", "0.3 s".
std::string segundos(ms d) {
    return fmt::format("{:g} s", static_cast<double>(d.count()) / 1000.0);
}

std::string erro_leitura(const Leitura& l, const Tempos& t) {
    if (l.tipo == Leitura::Grande || l.ec == websocket::error::message_too_big)
        return fmt::format("mensagem acima de {} bytes", settings::ws_max_msg);
    if (l.tipo == Leitura::Parado)
        return fmt::format("tempo esgotado: nenhum byte em {} no meio de uma mensagem",
                           segundos(t.parado));
    // The server broke the protocol: the WebSocket layer failed the connection with a close
    // of its own (1007 for a text that is not UTF-8, 1002 otherwise, no reason); its error is
    // the cause, whatever the teardown after it gave.
    if (l.ec == websocket::condition::protocol_violation)
        return fmt::format("{} (fechada com {})", l.ec.message(),
                           l.ec == websocket::error::bad_frame_payload ? 1007 : 1002);
    return l.ec.message();
}

// ---- the state relay ----

struct Relay {
    Sender<In> in;
    std::string url;
    std::shared_ptr<Slot> slot;
    std::shared_ptr<std::atomic<bool>> run, viva;
    // The relay threads of this connection that have not ended, this one included (counted by
    // the connection thread before it starts the thread).
    std::shared_ptr<std::atomic<int>> da_conexao;
};

std::atomic<uint64_t> prox_dono{1};

void relay_thread(Relay r) {
    // Declared first, so the relay counts as ended only after the rest is gone; its OpenSSL state
    // too (the job's own end would free it only after the count fell).
    struct Fim {
        std::shared_ptr<std::atomic<int>> c;
        ~Fim() {
            OPENSSL_thread_stop();
            c->fetch_sub(1);
            relays.fetch_sub(1);
        }
    } fim_relay{r.da_conexao};
    const Tempos t = tempos();
    int tentativa = 1;
    int espera_decimos = 15;
    auto ativo = [&] { return r.run->load() && r.viva->load() && !jobs::parar(); };
    const uint64_t dono = prox_dono.fetch_add(1);

    while (ativo()) {
        Ws ws;
        // A relay replaced while it connects ends at once, not after its time-outs.
        ws.interrompe_com([&] { return !ativo(); });
        auto p = pedido(r.url);
        std::optional<std::string> e = p ? ws.abre(*p, t) : std::optional(p.error());
        bool fim = false;
        if (e) {
            if (!ativo()) break;
            log("srly: falhou {}", *e);
            if (tentativa >= 9) break;
        } else {
            auto [ftx, frx] = chan<Bytes>();
            {
                std::lock_guard lk(r.slot->mu);
                r.slot->tx = ftx;
                r.slot->dono = dono;
            }
            ftx = {};
            log("srly: conectado");
            for (;;) {
                if (!ativo()) {
                    ws.fecha(t.fecho);
                    fim = true;
                    break;
                }
                Leitura l = ws.le(t.passo);
                bool sai = false;
                switch (l.tipo) {
                case Leitura::Binario:
                    for (St& st : dec_frame(ByteView(
                             reinterpret_cast<const uint8_t*>(l.dados.data()), l.dados.size())))
                        r.in.send(In::St(std::move(st)));
                    break;
                case Leitura::Fechou:
                    log("srly: fechou {}", quadro_fecho(l.razao));
                    fim = l.razao.code == 4001 || l.razao.code == 4003;
                    sai = true;
                    break;
                case Leitura::Grande:
                    ws.fecha(t.fecho, websocket::close_code::too_big);
                    [[fallthrough]];
                case Leitura::Parado:
                case Leitura::Erro:
                    log("srly: erro {}", erro_leitura(l, t));
                    sai = true;
                    break;
                default:
                    break;
                }
                if (sai) break;
                while (ativo()) {
                    auto b = frx.try_recv();
                    if (!b) break;
                    if (!ws.escreve(
                            std::string_view(reinterpret_cast<const char*>(b->data()), b->size()),
                            false, t.escrita)) {
                        sai = true;
                        break;
                    }
                }
                if (sai) break;
            }
            {
                // Only this relay's own sender: a successor may already have registered.
                std::lock_guard lk(r.slot->mu);
                if (r.slot->dono == dono) {
                    r.slot->tx.reset();
                    r.slot->dono = 0;
                }
            }
            if (tentativa >= 9 || fim) break;
        }
        ++tentativa;
        bool parou = false;
        for (int i = 0; i < espera_decimos; ++i) {
            if (!ativo()) {
                parou = true;
                break;
            }
            std::this_thread::sleep_for(t.decimo);
        }
        if (parou) break;
        espera_decimos += 15;
    }
    r.run->store(false);
}

// ---- the connection thread ----

struct Conexao {
    std::string url;
    Json hello;
    Sender<In> in;
    Receiver<Out> out;
    std::shared_ptr<Slot> slot;
    std::shared_ptr<std::atomic<bool>> jogando;
    std::shared_ptr<Usados> usados;
};

void connection_thread(Conexao c) {
    const Tempos t = tempos();
    auto viva = std::make_shared<std::atomic<bool>>(true);
    struct Atual {
        std::string u;
        std::shared_ptr<std::atomic<bool>> run;
    };
    // The running relay, and the newest request that waits until a replaced relay has ended:
    // a connection has at most two relay threads, whatever the server asks.
    std::optional<Atual> relay;
    struct Espera {
        std::string u, endereco;
    };
    std::optional<Espera> proximo;
    auto relays_da_conexao = std::make_shared<std::atomic<int>>(0);
    int logadas = 0;
    // Every way out clears the alive flag, which ends any relay thread.
    struct Fim {
        std::shared_ptr<std::atomic<bool>> f;
        ~Fim() { f->store(false); }
    } fim{viva};
    // The game dropped its handle, or the process is ending.
    auto largado = [&] { return c.out.disconnected() || jobs::parar(); };

    auto p = pedido(c.url);
    if (!p) {
        c.in.send(In::Text{p.error()});
        return;
    }
    const std::string end = para_log(c.url);
    const auto th = c.hello.find("t"); // end() also when the message is not an object
    const std::string tipo =
        th != c.hello.end() && th->is_string() ? limpo(th->get<std::string>()) : "?";
    log("net: conectando {} ({})", end, tipo);
    Ws ws;
    ws.interrompe_com(largado);
    if (auto e = ws.abre(*p, t)) {
        if (largado()) {
            log("net: abertura interrompida");
            return;
        }
        log("net: falhou {}", *e);
        c.in.send(In::Text{"conexao: " + *e});
        return;
    }
    log("net: conectado");
    if (!ws.escreve(compacto(c.hello), true, t.escrita)) {
        c.in.send(In::Text{"envio"});
        return;
    }
    c.hello = nullptr;

    auto inicia_relay = [&] {
        // A replaced relay ends within a pass, so the request waits a few milliseconds.
        if (!proximo || relays_da_conexao->load() >= 2) return;
        auto run = std::make_shared<std::atomic<bool>>(true);
        relays_da_conexao->fetch_add(1);
        relays.fetch_add(1);
        Relay r{c.in, proximo->endereco, c.slot, run, viva, relays_da_conexao};
        if (!jobs::inicia("srly", [r = std::move(r)]() mutable { relay_thread(std::move(r)); })) {
            relays_da_conexao->fetch_sub(1);
            relays.fetch_sub(1);
            proximo.reset();
            return;
        }
        relay = Atual{std::move(proximo->u), run};
        proximo.reset();
    };
    auto srly = [&](const std::string& u, const std::string& k) {
        if (relay && relay->u == u && relay->run->load()) return;
        auto addr = srly_url(c.url, u, k);
        if (!addr) {
            // The running relay, if any, goes on.
            log("srly: endereco recusado {}", para_log(u));
            return;
        }
        if (relay) relay->run->store(false);
        relay.reset();
        proximo = Espera{u, std::move(*addr)};
        inicia_relay();
    };

    // The idle watch: the last whole message, or the instant the watch began.
    auto ultima = Relogio::now();
    bool vigiando = false;
    for (;;) {
        Leitura l = ws.le(t.passo);
        if (l.tipo == Leitura::Texto || l.tipo == Leitura::Binario) ultima = Relogio::now();
        switch (l.tipo) {
        case Leitura::Texto: {
            Lido m = le_texto(l.dados);
            if (!m.linha.empty() && logadas < 12) {
                log("net: <- {}", m.linha);
                ++logadas;
            }
            switch (m.tipo) {
            case Lido::Msg:
                if (!c.in.send(In::Msg{std::move(m.msgs.front())}))
                    return; // nobody listens: drop without a close
                break;
            case Lido::Pacote:
                for (Json& e : m.msgs)
                    c.in.send(In::Msg{std::move(e)});
                break;
            case Lido::Ping:
                ws.escreve(m.pong, true, t.escrita);
                break;
            case Lido::Srly:
                srly(m.u, m.k);
                break;
            case Lido::Ignorado:
                break;
            }
            break;
        }
        case Leitura::Binario:
            for (St& st : dec_frame(
                     ByteView(reinterpret_cast<const uint8_t*>(l.dados.data()), l.dados.size())))
                c.in.send(In::St(std::move(st)));
            break;
        case Leitura::Fechou:
            log("net: fechou {}", quadro_fecho(l.razao));
            c.in.send(In::Text{std::string(l.razao.reason.data(), l.razao.reason.size())});
            return;
        case Leitura::Grande:
            ws.fecha(t.fecho, websocket::close_code::too_big);
            [[fallthrough]];
        case Leitura::Parado:
        case Leitura::Erro: {
            const std::string e = erro_leitura(l, t);
            log("net: erro {}", e);
            c.in.send(In::Text{e});
            if (l.tipo == Leitura::Parado) ws.fecha(t.fecho);
            return;
        }
        case Leitura::Nada:
            break;
        }

        const bool jogando = c.jogando->load();
        if (jogando && !vigiando) ultima = Relogio::now();
        vigiando = jogando;
        if (vigiando && Relogio::now() - ultima >= t.ocioso) {
            const std::string e =
                fmt::format("tempo esgotado: nenhuma mensagem em {}", segundos(t.ocioso));
            log("net: erro {}", e);
            c.in.send(In::Text{e});
            ws.fecha(t.fecho);
            return;
        }
        inicia_relay();

        // The queue is sent after every pass, whatever the pass read, so that a flood of
        // messages the thread ignores cannot hold back the game's own.
        for (;;) {
            auto o = c.out.try_recv();
            if (!o) {
                if (largado()) {
                    ws.fecha(t.fecho);
                    return;
                }
                break;
            }
            if (auto* x = std::get_if<Out::Text>(&o->v)) {
                if (!ws.escreve(x->s, true, t.escrita)) {
                    c.in.send(In::Text{"envio"});
                    return;
                }
            } else if (auto* b = std::get_if<Out::Bin>(&o->v)) {
                if (!ws.escreve(
                        std::string_view(reinterpret_cast<const char*>(b->b.data()), b->b.size()),
                        false, t.escrita)) {
                    c.in.send(In::Text{"envio"});
                    return;
                }
                // Written: its storage serves the game's next frame.
                if (c.usados) c.usados->devolve(std::move(b->b));
            } else {
                ws.fecha(t.fecho);
                return;
            }
        }
    }
}

} // namespace

void set_tempos(const Tempos& t) {
    std::lock_guard lk(tempos_mu);
    tempos_v = t;
}

Tempos tempos() {
    std::lock_guard lk(tempos_mu);
    return tempos_v;
}

void set_resolver(Resolve r) {
    std::lock_guard lk(resolver_mu);
    resolver_v = std::move(r);
}

int threads_vivas() {
    // The connection job first: only it starts relays, so once it has ended the relays' count
    // can only fall.
    const uint32_t n = jobs::vivos("net");
    return static_cast<int>(n + jobs::vivos("srly"));
}

int relays_vivos() {
    return relays.load();
}

Net Net::connect(std::string url, Json hello) {
    static std::once_flag once;
    // Connection threads may still be inside TLS when the process exits; OpenSSL must not
    // tear its tables down under them.
    // Each job's own OpenSSL state (its random generators) is freed before the job counts as
    // ended: left to the thread's exit, it could outlive a program that ends once its jobs are
    // done, and OpenSSL's clean-up at exit would then lose it.
    std::call_once(once, [] {
        OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
        jobs::ao_fim_de_cada([] { OPENSSL_thread_stop(); });
    });
    // Room for a second of state frames and more while the connection's thread lags.
    auto [otx, orx] = chan<Out>(64);
    auto [itx, irx] = chan<In>();
    Net n{std::move(otx), std::move(irx)};
    // When no job can start (the process is ending), the dropped sender tells the game.
    (void)jobs::inicia(
        "net",
        [c = Conexao{std::move(url), std::move(hello), std::move(itx), std::move(orx), n.relay,
                     n.jogando, n.usados}]() mutable { connection_thread(std::move(c)); });
    return n;
}

} // namespace qz::net
