#include "net/net.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

#include <curl/curl.h>
#include <fmt/format.h>

#include "base/clock.h"
#include "base/settings.h"
#include "base/utf8.h"
#include "net/dominios.h"
#include "net/url.h"

namespace qz::net {
namespace {

static_assert(std::endian::native == std::endian::little, "frames are little-endian on the wire");

constexpr size_t max_ents = 40;
constexpr size_t max_id = 40;
constexpr size_t max_weapon = 255;
// Bytes of an entry after its id: five floats, flags, two movement bytes, the weapon form.
constexpr size_t fixos = 24;

void put_f32(Bytes& b, float v) {
    uint8_t r[4];
    std::memcpy(r, &v, 4);
    b.insert(b.end(), r, r + 4);
}

int8_t centesimos(float v) {
    double c = std::round(static_cast<double>(v) * 100.0); // half away from zero
    if (std::isnan(c)) return 0;
    return static_cast<int8_t>(std::clamp(c, -127.0, 127.0));
}

void put_texto(Bytes& b, std::string_view s, size_t max) {
    size_t n = std::min(s.size(), max);
    b.push_back(static_cast<uint8_t>(n));
    b.insert(b.end(), s.begin(), s.begin() + static_cast<ptrdiff_t>(n));
}

// A bounds-checked reader over one record: every take fails instead of reading past the end.
struct Leitor {
    ByteView b;
    size_t p = 0;

    bool tem(size_t n) const { return n <= b.size() - p; }
    std::optional<uint8_t> u8() {
        if (!tem(1)) return std::nullopt;
        return b[p++];
    }
    template <class T> std::optional<T> num() {
        if (!tem(sizeof(T))) return std::nullopt;
        T v;
        std::memcpy(&v, b.data() + p, sizeof(T));
        p += sizeof(T);
        return v;
    }
    std::optional<std::string> texto(size_t n) {
        if (!tem(n)) return std::nullopt;
        std::string_view s(reinterpret_cast<const char*>(b.data() + p), n);
        p += n;
        return utf8_lossy(s);
    }
    std::optional<std::string> texto8() {
        auto n = u8();
        if (!n) return std::nullopt;
        return texto(*n);
    }
};

std::optional<StEnt> entrada(Leitor& r) {
    StEnt e;
    auto id = r.texto8();
    if (!id || !r.tem(fixos)) return std::nullopt;
    e.id = std::move(*id);
    e.x = *r.num<float>();
    e.y = *r.num<float>();
    e.z = *r.num<float>();
    e.yaw = *r.num<float>();
    e.pitch = *r.num<float>();
    uint8_t f = *r.u8();
    e.crouched = f & 1;
    e.on_ground = f & 2;
    e.running = f & 4;
    e.move_x = static_cast<float>(static_cast<int8_t>(*r.u8())) / 100.0f;
    e.move_z = static_cast<float>(static_cast<int8_t>(*r.u8())) / 100.0f;
    if (*r.u8() == 0) {
        auto w = r.texto8();
        if (!w) return std::nullopt;
        e.weapon = std::move(*w);
    } else {
        auto w = r.num<uint32_t>();
        if (!w) return std::nullopt;
        e.weapon = std::to_string(*w);
    }
    return e;
}

double agora_ms() {
    double ms = clock::wall() * 1000.0;
    return ms > 0 ? ms : 0;
}

// One server frame (kind byte not looked at) inside `b`.
std::optional<St> registro(ByteView b) {
    if (b.empty()) return std::nullopt;
    Leitor r{b, 1};
    auto from = r.texto8();
    auto t = from ? r.num<double>() : std::nullopt;
    auto n = t ? r.u8() : std::nullopt;
    if (!n) return std::nullopt;
    St st{.from = std::move(*from), .ents = {}, .t = *t, .recv_ms = 0};
    st.ents.reserve(*n);
    for (uint8_t i = 0; i < *n; ++i) {
        auto e = entrada(r);
        if (!e) return std::nullopt;
        st.ents.push_back(std::move(*e));
    }
    st.recv_ms = agora_ms();
    return st;
}

// Scheme, lower-case host and port (the scheme's default when none is written) of a ws or wss
// address; nothing for any other address.
std::optional<std::array<std::string, 3>> origem(const std::string& addr) {
    http::Url u;
    if (!u.set(addr)) return std::nullopt;
    std::string esquema = u.get(CURLUPART_SCHEME);
    if (esquema != "ws" && esquema != "wss") return std::nullopt;
    std::string host = u.get(CURLUPART_HOST);
    if (host.empty()) return std::nullopt;
    std::ranges::transform(host, host.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    });
    std::string porta = u.get(CURLUPART_PORT);
    if (porta.empty()) porta = esquema == "wss" ? "443" : "80";
    return std::array{esquema, host, porta};
}

// Parses a server text through the capped reader (the message cap already held while it
// arrived; the depth cap keeps the parser's recursion short).
std::optional<Json> json_de(std::string_view s) {
    auto j = json::le(s, {.max_bytes = settings::ws_max_msg, .max_nivel = settings::ws_max_nivel});
    if (!j) return std::nullopt;
    return std::move(*j);
}

} // namespace

std::string limpo(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7F)
            out += fmt::format("\\x{:02x}", c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

std::string para_log(std::string_view url) {
    url = url.substr(0, url.find_first_of("?#"));
    // A user part ("user:pw@") between the scheme and the host is left out too.
    const size_t ini = url.find("://");
    const size_t corpo = ini == std::string_view::npos ? 0 : ini + 3;
    const size_t fim = url.find('/', corpo);
    const size_t arroba = url.substr(0, fim).rfind('@');
    if (arroba != std::string_view::npos && arroba >= corpo)
        return fmt::format("{}{}", limpo(url.substr(0, corpo)), limpo(url.substr(arroba + 1)));
    return limpo(url);
}

Lido le_texto(std::string_view s) {
    Lido r;
    auto m = json_de(s);
    if (!m) return r;
    const std::string* t = json::texto(*m, "t");
    if (t && *t == "pg") {
        auto it = m->find("s");
        r.tipo = Lido::Ping;
        r.pong =
            fmt::format(R"({{"t":"po","s":{}}})", compacto(it != m->end() ? *it : Json(nullptr)));
        return r;
    }
    // The session id never reaches the log, only the word.
    const std::string* txt = json::texto(*m, "text");
    r.linha = fmt::format("{} {}", t ? limpo(*t) : "?",
                          txt                      ? limpo(*txt)
                          : json::texto(*m, "sid") ? "sid"
                                                   : "");
    if (t && *t == "sts") {
        r.tipo = Lido::Pacote;
        if (auto it = m->find("l"); it != m->end() && it->is_array())
            for (Json& e : *it)
                r.msgs.push_back(std::move(e));
    } else if (t && *t == "srly") {
        const std::string* u = json::texto(*m, "u");
        const std::string* k = json::texto(*m, "k");
        if (u && k && !u->empty() && !k->empty()) {
            r.tipo = Lido::Srly;
            r.u = *u;
            r.k = *k;
        }
    } else {
        r.tipo = Lido::Msg;
        r.msgs.push_back(std::move(*m));
    }
    return r;
}

std::string compacto(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string id_of(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return {};
    return compacto(v);
}

void Net::send(const Json& j) const {
    tx.send(Out::Text{compacto(j)});
}

void Usados::devolve(Bytes b) {
    std::lock_guard lk(mu);
    if (livres.size() < max) livres.push_back(std::move(b));
}

void Net::send_st(const std::vector<StEnt>& ents, double t) const {
    // A written frame's buffer when the connection thread gave one back.
    Bytes b;
    if (usados) {
        std::lock_guard lk(usados->mu);
        if (!usados->livres.empty()) {
            b = std::move(usados->livres.back());
            usados->livres.pop_back();
        }
    }
    enc_st(b, ents, t);
    {
        std::lock_guard lk(relay->mu);
        // The copy stays here for the main connection when the relay's receiver is gone.
        if (relay->tx && relay->tx->send(b)) return;
    }
    tx.send(Out::Bin{std::move(b)});
}

Bytes enc_st(const std::vector<StEnt>& ents, double t) {
    Bytes b;
    enc_st(b, ents, t);
    return b;
}

void enc_st(Bytes& b, const std::vector<StEnt>& ents, double t) {
    const size_t n = std::min(ents.size(), max_ents);
    b.clear();
    b.reserve(10 + n * (1 + max_id + fixos + 1 + 32));
    b.push_back(1);
    uint8_t tb[8];
    std::memcpy(tb, &t, 8);
    b.insert(b.end(), tb, tb + 8);
    b.push_back(static_cast<uint8_t>(n));
    for (size_t i = 0; i < n; ++i) {
        const StEnt& e = ents[i];
        put_texto(b, e.id, max_id);
        for (float v : {e.x, e.y, e.z, e.yaw, e.pitch})
            put_f32(b, v);
        b.push_back(static_cast<uint8_t>((e.crouched ? 1 : 0) | (e.on_ground ? 2 : 0) |
                                         (e.running ? 4 : 0)));
        b.push_back(static_cast<uint8_t>(centesimos(e.move_x)));
        b.push_back(static_cast<uint8_t>(centesimos(e.move_z)));
        b.push_back(0);
        put_texto(b, e.weapon, max_weapon);
    }
}

std::vector<St> dec_frame(ByteView msg) {
    std::vector<St> out;
    if (msg.empty()) return out;
    if (msg[0] == 1) {
        if (auto st = registro(msg)) out.push_back(std::move(*st));
        return out;
    }
    if (msg[0] != 2 || msg.size() < 3) return out;
    const size_t count = msg[1] | size_t{msg[2]} << 8;
    size_t p = 3;
    for (size_t i = 0; i < count && msg.size() - p >= 2; ++i) {
        const size_t r = msg[p] | size_t{msg[p + 1]} << 8;
        p += 2;
        // A record is read inside its own length: a short one must not borrow the bytes of
        // the next record and decode into garbage.
        const size_t fim = std::min(r, msg.size() - p);
        if (auto st = registro(msg.subspan(p, fim))) out.push_back(std::move(*st));
        p += fim;
    }
    return out;
}

Json hello(std::string_view nick, std::string_view pw, std::string_view dev) {
    Json j = Json::object();
    j["t"] = "hello";
    j["nick"] = nick;
    j["login"] = nick;
    j["pw"] = pw;
    j["plat"] = "mobile";
    j["cross"] = false;
    j["dev"] = dev;
    j["fp"] = "";
    j["sts"] = 1;
    j["bin"] = 1;
    return j;
}

Json resume(std::string_view sid, std::string_view tok, std::string_view nick, std::string_view dev,
            std::optional<std::string_view> bk) {
    Json j = Json::object();
    j["t"] = "resume";
    j["sid"] = sid;
    j["tok"] = tok;
    j["nick"] = nick;
    j["plat"] = "mobile";
    j["cross"] = CROSS.load();
    j["dev"] = dev;
    j["fp"] = "";
    j["sts"] = 1;
    j["bin"] = 1;
    if (bk) j["bk"] = *bk;
    return j;
}

std::string server() {
    if (const char* v = std::getenv("QZ_SERVER"); v && utf8_ok(v)) return v;
    return fmt::format("wss://{}/ws", dominios::ativo());
}

std::optional<std::string> srly_url(std::string_view main, std::string_view u, std::string_view k) {
    // Control bytes, blanks and fragments have no place in a relay address; the key goes in
    // the query, so a fragment would hide it from the server.
    for (unsigned char c : u)
        if (c <= 0x20 || c == 0x7F || c == '#' || c == '\\') return std::nullopt;
    std::string base;
    if (u.starts_with("wss://") || u.starts_with("ws://")) {
        base = u;
    } else {
        // Neither the main address's query nor its fragment belongs to the relay: after a
        // fragment the key would never reach the server.
        std::string_view m = main.substr(0, main.find_first_of("?#"));
        while (m.ends_with('/'))
            m.remove_suffix(1);
        base = fmt::format("{}{}", m, u);
    }
    // Whatever the server wrote, the relay talks to the same scheme, host and port as the main
    // connection: the key and our frames never go elsewhere, and wss never becomes ws.
    auto a = origem(std::string(main));
    auto b = origem(base);
    if (!a || !b || *a != *b) return std::nullopt;

    static constexpr char hex[] = "0123456789ABCDEF";
    std::string chave;
    for (unsigned char c : k) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            chave += static_cast<char>(c);
        } else {
            chave += '%';
            chave += hex[c >> 4];
            chave += hex[c & 15];
        }
    }
    return fmt::format("{}?k={}", base, chave);
}

} // namespace qz::net
