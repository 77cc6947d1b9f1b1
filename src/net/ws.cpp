// The connection and relay threads over a WebSocket (Boost.Beast over Asio and OpenSSL). Each
// thread owns its I/O context and runs it only inside its own passes: one read stays
// outstanding across passes, so a message that arrives slowly is never cut by the pass length.
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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

struct Url {
    CURLU* u = curl_url();
    ~Url() { curl_url_cleanup(u); }
    Url() = default;
    Url(const Url&) = delete;
    Url& operator=(const Url&) = delete;
    std::string get(CURLUPart p) const {
        char* s = nullptr;
        if (curl_url_get(u, p, &s, 0) != CURLUE_OK || !s) return {};
        std::string r(s);
        curl_free(s);
        return r;
    }
};

Res<Pedido> pedido(const std::string& url) {
    Url u;
    if (!u.u ||
        curl_url_set(u.u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return err("endereco invalido: {}", para_log(url));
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

using Plain = websocket::stream<beast::tcp_stream>;
using Tls = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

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
    enum Tipo { Nada, Texto, Binario, Fechou, Erro, Grande } tipo = Nada;
    std::string dados;
    websocket::close_reason razao;
    beast::error_code ec;
};

// An open WebSocket with its own I/O context; used by one thread only.
class Ws {
  public:
    Ws() : ctx_(ssl::context::tls_client) {}

    // Resolves, connects and runs both handshakes (Part of the opening: time-outs through
    // `tempos`); an error text on failure.
    std::optional<std::string> abre(const Pedido& p, const Tempos& t);

    Leitura le(ms passo);
    // Starts or continues reading one message, a piece at a time, so that its size is checked
    // while it arrives.
    void ler();
    bool escreve(std::string_view dados, bool texto, ms limite);
    // Sends a close (without a code unless `razao` has one) and waits for the answer.
    void fecha(ms limite, websocket::close_reason razao = {});

  private:
    template <class F> decltype(auto) com(F&& f) {
        return std::visit([&](auto& s) -> decltype(auto) { return f(*s); }, s_);
    }
    // Runs the context until `feito` or the deadline; false on the deadline.
    bool espera(const bool& feito, ms limite);

    // Declared first so it is destroyed last: the streams and pending handlers refer to it.
    asio::io_context ioc_;
    ssl::context ctx_;
    std::variant<std::unique_ptr<Plain>, std::unique_ptr<Tls>> s_;
    beast::flat_buffer buf_;
    bool lendo_ = false, lido_ = false, grande_ = false, fechou_ = false;
    beast::error_code ec_leitura_;
};

bool Ws::espera(const bool& feito, ms limite) {
    const auto fim = std::chrono::steady_clock::now() + limite;
    while (!feito) {
        const auto agora = std::chrono::steady_clock::now();
        if (agora >= fim) return false;
        ioc_.restart();
        ioc_.run_one_for(fim - agora);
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
        auto& low = com([](auto& ws) -> beast::tcp_stream& { return beast::get_lowest_layer(ws); });
        auto st = std::make_shared<Passo>();
        low.expires_after(t.conecta);
        low.async_connect(e, marca(st));
        if (!espera(st->feito, t.conecta + ms(1000))) {
            low.close();
            espera(st->feito, ms(1000));
            st->ec = beast::error::timeout;
        }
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

    auto& low = com([](auto& ws) -> beast::tcp_stream& { return beast::get_lowest_layer(ws); });
    beast::error_code ign;
    low.socket().set_option(tcp::no_delay(true), ign);

    // Both handshakes under one deadline each; the stream's own expiry cancels a silent peer.
    auto aperto = [&](const PassoP& st) -> std::optional<std::string> {
        if (!espera(st->feito, t.aperto + ms(1000))) {
            low.close();
            espera(st->feito, ms(1000));
            return std::string("tempo esgotado no aperto de mao");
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
        // after it gives (a peer that cuts TCP without the TLS close alert, for one).
        ws.control_callback([this](websocket::frame_type k, beast::string_view) {
            if (k == websocket::frame_type::close) fechou_ = true;
        });
        low.expires_after(t.aperto);
        auto st = std::make_shared<Passo>();
        ws.async_handshake(p.host_hdr, p.alvo, marca(st));
        if (auto e = aperto(st)) return e;
        low.expires_never();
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
    if (!lido_) return r;
    lendo_ = false;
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
        // A write that cannot finish: the connection is given up.
        com([](auto& ws) { beast::get_lowest_layer(ws).close(); });
        espera(st->feito, ms(1000));
        return false;
    }
    return !st->ec;
}

void Ws::fecha(ms limite, websocket::close_reason razao) {
    auto st = std::make_shared<Passo>();
    com([&](auto& ws) { ws.async_close(razao, marca(st)); });
    if (!espera(st->feito, limite)) {
        com([](auto& ws) { beast::get_lowest_layer(ws).close(); });
        espera(st->feito, ms(1000));
    }
}

// "4003 \"bye\"", or "sem quadro" for a close without code.
std::string quadro_fecho(const websocket::close_reason& r) {
    if (r.code == websocket::close_code::none) return "sem quadro";
    return fmt::format("{} \"{}\"", static_cast<unsigned>(r.code),
                       limpo(std::string_view(r.reason.data(), r.reason.size())));
}

std::string erro_leitura(const Leitura& l) {
    if (l.tipo == Leitura::Grande || l.ec == websocket::error::message_too_big)
        return fmt::format("mensagem acima de {} bytes", settings::ws_max_msg);
    return l.ec.message();
}

// ---- the state relay ----

struct Relay {
    Sender<In> in;
    std::string url;
    std::shared_ptr<Slot> slot;
    std::shared_ptr<std::atomic<bool>> run, viva;
};

std::atomic<uint64_t> prox_dono{1};

void relay_thread(Relay r) {
    const Tempos t = tempos();
    int tentativa = 1;
    int espera_decimos = 15;
    auto ativo = [&] { return r.run->load() && r.viva->load() && !jobs::parar(); };
    const uint64_t dono = prox_dono.fetch_add(1);

    while (ativo()) {
        Ws ws;
        auto p = pedido(r.url);
        std::optional<std::string> e = p ? ws.abre(*p, t) : std::optional(p.error());
        bool fim = false;
        if (e) {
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
                    ws.fecha(t.escrita);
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
                    ws.fecha(t.escrita, websocket::close_code::too_big);
                    [[fallthrough]];
                case Leitura::Erro:
                    log("srly: erro {}", erro_leitura(l));
                    sai = true;
                    break;
                default:
                    break;
                }
                if (sai) break;
                while (auto b = frx.try_recv()) {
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
};

void connection_thread(Conexao c) {
    const Tempos t = tempos();
    auto viva = std::make_shared<std::atomic<bool>>(true);
    struct Atual {
        std::string u;
        std::shared_ptr<std::atomic<bool>> run;
    };
    std::optional<Atual> relay;
    int logadas = 0;
    // Every way out clears the alive flag, which ends any relay thread.
    struct Fim {
        std::shared_ptr<std::atomic<bool>> f;
        ~Fim() { f->store(false); }
    } fim{viva};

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
    if (auto e = ws.abre(*p, t)) {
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

    auto srly = [&](const std::string& u, const std::string& k) {
        if (relay && relay->u == u && relay->run->load()) return;
        if (relay) relay->run->store(false);
        relay.reset();
        auto addr = srly_url(c.url, u, k);
        if (!addr) {
            log("srly: endereco recusado {}", para_log(u));
            return;
        }
        auto run = std::make_shared<std::atomic<bool>>(true);
        relay = Atual{u, run};
        (void)jobs::inicia("srly", [r = Relay{c.in, *addr, c.slot, run, viva}]() mutable {
            relay_thread(std::move(r));
        });
    };

    for (;;) {
        Leitura l = ws.le(t.passo);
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
            ws.fecha(t.escrita, websocket::close_code::too_big);
            [[fallthrough]];
        case Leitura::Erro: {
            const std::string e = erro_leitura(l);
            log("net: erro {}", e);
            c.in.send(In::Text{e});
            return;
        }
        case Leitura::Nada:
            break;
        }

        // The queue is sent after every pass, whatever the pass read, so that a flood of
        // messages the thread ignores cannot hold back the game's own.
        for (;;) {
            auto o = c.out.try_recv();
            if (!o) {
                // The game dropped its handle, or the process is ending.
                if (c.out.disconnected() || jobs::parar()) {
                    ws.fecha(t.escrita);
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
            } else {
                ws.fecha(t.escrita);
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
    auto [otx, orx] = chan<Out>();
    auto [itx, irx] = chan<In>();
    Net n{std::move(otx), std::move(irx)};
    // When no job can start (the process is ending), the dropped sender tells the game.
    (void)jobs::inicia(
        "net", [c = Conexao{std::move(url), std::move(hello), std::move(itx), std::move(orx),
                            n.relay}]() mutable { connection_thread(std::move(c)); });
    return n;
}

} // namespace qz::net
