/*
 * Turns the lobby page's contract text into a Contrato and answers what follows from it: where to
 * connect, which link parameters it carries and whether this app refuses the link. Contrato::parse
 * decodes the link's query through pct and hex, and copies the page's options before WebOpt::of
 * and toque::Lay::of read them. destino prefers the battle address with its ticket and otherwise
 * falls back to principal; both put an offered address through aceito, which builds on wss_ok. A
 * missing url rejects the contract, while other fields of the wrong type do not.
 */
#include "match/partida.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/json.h"
#include "base/log.h"
#include "base/num.h"
#include "base/utf8.h"
#include "net/dominios.h"
#include "net/net.h"
#include "store/opcoes.h"

namespace qz::partida {
namespace {

// A number, or a trimmed decimal text; narrowed to a finite non-zero float or nothing.
std::optional<float> numero(const Json& o, const char* k) {
    auto it = o.find(k);
    if (it == o.end()) return std::nullopt;
    double d = 0;
    if (it->is_number()) {
        d = it->get<double>();
    } else if (it->is_string()) {
        // A page's field may write the sign of a positive number ("+90").
        std::string_view t = apara(it->get_ref<const std::string&>());
        // The plus stays when a second sign follows, so "+-5" is not turned into "-5".
        if (t.size() > 1 && t[0] == '+' && t[1] != '-' && t[1] != '+') t.remove_prefix(1);
        auto v = real<double>(t);
        if (!v) return std::nullopt;
        d = *v;
    } else {
        return std::nullopt;
    }
    float f = static_cast<float>(d);
    // Zero counts as missing, so the caller's default applies: a "sens" of 0 gives 0.5, not the
    // lower bound 0.1.
    if (!std::isfinite(f) || f == 0) return std::nullopt;
    return f;
}

// A switch that is set and valid UTF-8.
std::optional<std::string> chave_env(const char* nome) {
    const char* v = std::getenv(nome);
    if (!v) return std::nullopt;
    std::string_view s(v);
    if (utf8_lossy(s) != s) return std::nullopt;
    return std::string(s);
}

int digito16(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool verdade(const Json& o, const char* k) {
    return json::logico(o, k).value_or(false);
}

} // namespace

WebOpt WebOpt::of(const Json& opts, const Json& touch) {
    Json o = opcoes::obj(opts), t = opcoes::obj(touch);
    if (!o.is_object()) o = Json::object();
    if (!t.is_object()) t = Json::object();
    WebOpt w;
    // The default stands in before the clamp: a missing fov gives 70, "+90" gives 80 and -5 gives
    // 35.
    w.fov = std::clamp(numero(o, "fov").value_or(70.0f), 35.0f, 80.0f);
    w.sens = std::clamp(numero(o, "sens").value_or(0.5f), 0.1f, 3.0f);
    // Touch factors must be positive; a negative one gives 1, like a missing one, and there is no
    // upper bound.
    auto pos = [&](const char* k) {
        auto v = numero(t, k);
        return v && *v > 0 ? *v : 1.0f;
    };
    w.touch_sens = pos("sens");
    w.adsSens = pos("adsSens");
    w.scopeSens = pos("scopeSens");
    w.invert = verdade(o, "invert");
    w.leftHand = verdade(o, "leftHand");
    return w;
}

std::optional<uint8_t> hex(std::string_view s, size_t i) {
    // Both characters after `i` must exist. Testing `i` first keeps the unsigned subtraction from
    // wrapping around.
    if (i >= s.size() || s.size() - i < 3) return std::nullopt;
    const char a = s[i + 1], b = s[i + 2];
    // A plus sign and one hex digit read as that digit alone: "%+A" gives 10.
    if (a == '+') {
        const int d = digito16(b);
        if (d < 0) return std::nullopt;
        return static_cast<uint8_t>(d);
    }
    const int h = digito16(a), l = digito16(b);
    if (h < 0 || l < 0) return std::nullopt;
    return static_cast<uint8_t>(h * 16 + l);
}

std::string pct(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        if (s[i] == '%') {
            if (auto b = hex(s, i)) {
                out.push_back(static_cast<char>(*b));
                i += 3;
                continue;
            }
            // A "%" that starts no valid escape stays as text and only it is consumed, so the next
            // character gets its own turn: "%%41" becomes "%A".
            out.push_back('%');
        } else {
            out.push_back(s[i] == '+' ? ' ' : s[i]);
        }
        ++i;
    }
    // UTF-8 is checked after the whole text is decoded, since one character may span several
    // escapes, as in "%C3%A9".
    return utf8_lossy(out);
}

std::optional<Contrato> Contrato::parse(std::string_view text) {
    // It holds the session id, the token and the battle ticket.
    auto lido = json::le(text, {.segredo = true});
    if (!lido) {
        log("partida.json: {}", lido.error());
        return std::nullopt;
    }
    const Json& doc = *lido;
    if (!doc.is_object()) return std::nullopt;
    auto u = doc.find("url");
    if (u == doc.end() || !u->is_string()) return std::nullopt;

    Contrato c;
    c.url = u->get<std::string>();
    std::string_view link = c.url;
    // The fragment goes first, so a "?" after "#" does not start a query.
    link = link.substr(0, link.find('#'));
    if (size_t q = link.find('?'); q != std::string_view::npos) {
        std::string_view resto = link.substr(q + 1);
        while (!resto.empty()) {
            // Pieces are split before decoding, so an escaped "%26" or "%3D" stays inside its name
            // or value. The first "=" divides a piece: "a=b=c" gives "a" and "b=c".
            const size_t e = resto.find('&');
            std::string_view peca = resto.substr(0, e);
            resto = e == std::string_view::npos ? std::string_view{} : resto.substr(e + 1);
            if (peca.empty()) continue;
            const size_t igual = peca.find('=');
            if (igual == std::string_view::npos)
                c.query.emplace_back(pct(peca), std::string());
            else
                c.query.emplace_back(pct(peca.substr(0, igual)), pct(peca.substr(igual + 1)));
        }
    }

    if (auto b = doc.find("bat"); b != doc.end()) {
        if (b->is_object()) {
            c.bat = *b;
        } else if (b->is_string()) {
            // The ticket may also come as JSON text inside a string. Text that does not parse to
            // an object leaves `bat` empty, and destino then picks the main server.
            if (auto d = json::le(b->get_ref<const std::string&>(), {.segredo = true});
                d && d->is_object())
                c.bat = std::move(*d);
        }
    }
    if (auto x = doc.find("cross"); x != doc.end()) {
        // Accepts true, "1" or the integer 1, while `dir` below accepts only the text "1".
        c.cross = (x->is_boolean() && x->get<bool>()) ||
                  (x->is_string() && x->get_ref<const std::string&>() == "1") ||
                  (x->is_number_integer() && x->get<int64_t>() == 1);
    }
    if (auto d = doc.find("dir"); d != doc.end())
        c.dir = d->is_string() && d->get_ref<const std::string&>() == "1";
    auto txt = [&](const char* k) {
        auto it = doc.find(k);
        return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    c.sid = txt("sid");
    c.tok = txt("tok");
    c.dev = txt("dev");
    c.edge = txt("edge");
    c.lang = txt("lang");
    if (auto o = doc.find("opts"); o != doc.end()) c.opts = *o;
    if (auto t = doc.find("touch"); t != doc.end()) c.touch = *t;
    c.web = WebOpt::of(c.opts, c.touch);
    c.lay = toque::Lay::of(c.touch);
    return c;
}

std::pair<std::string, std::optional<std::string>> Contrato::destino() const {
    if (bat) {
        auto u = bat->find("u");
        auto k = bat->find("k");
        if (u != bat->end() && k != bat->end() && u->is_string() && k->is_string()) {
            const auto& us = u->get_ref<const std::string&>();
            const auto& ks = k->get_ref<const std::string&>();
            // The ticket leaves only together with the battle address it came with; if either
            // fails, both are dropped.
            if (!ks.empty() && aceito(us, true)) return {us, ks};
        }
    }
    return {principal(edge), std::nullopt};
}

std::string Contrato::principal(const std::string& edge) {
    // A set QZ_SERVER outranks the contract's `edge`. Its value is only tested for presence and
    // valid UTF-8 here; net::server() supplies the address.
    if (chave_env("QZ_SERVER")) return net::server();
    if (aceito(edge, false)) return edge;
    return net::server();
}

bool wss_ok(std::string_view addr, bool battle) {
    const char* t = std::getenv("QZ_TESTE_WS");
    const bool teste = t && std::string_view(t) == "1";
    std::string_view r;
    if (addr.starts_with("wss://"))
        r = addr.substr(6);
    else if (teste && addr.starts_with("ws://"))
        r = addr.substr(5);
    else
        return false;
    const size_t barra = r.find('/');
    if (barra == std::string_view::npos || barra == 0) return false;
    for (char ch : r.substr(0, barra)) {
        const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                        (ch >= '0' && ch <= '9') || ch == '-' || ch == '.' || ch == '_' ||
                        (teste && ch == ':');
        if (!ok) return false;
    }
    // The path must match in full, so a query or a further segment fails: for a battle server "b7"
    // passes, while "b12" and "b7/x" do not.
    std::string_view path = r.substr(barra + 1);
    if (!battle) return path == "ws";
    return path == "b" || (path.size() == 2 && path[0] == 'b' && path[1] >= '0' && path[1] <= '9');
}

bool aceito(std::string_view addr, bool battle) {
    // This must come first: the host cut below relies on the scheme and slash that wss_ok has
    // checked.
    if (!wss_ok(addr, battle)) return false;
    // wss_ok leaves no user part, and a port only under the test switch.
    std::string_view host = addr.substr(addr.find("://") + 3);
    host = host.substr(0, host.find('/'));
    host = host.substr(0, host.find(':'));
    return dominios::dominio_de(host, dominios::lista().d).has_value();
}

std::optional<std::string> Contrato::param(std::string_view key) const {
    // The first match wins: for "a=1&a=2" the key "a" gives "1".
    for (auto& [k, v] : query)
        if (k == key) return v;
    return std::nullopt;
}

bool modo_ok(const std::optional<std::string>& modo) {
    if (!modo) return true;
    for (std::string_view m : {"dm", "dom", "ffa", "elim", "bomb", "kconf", "natal", "zombie",
                               "royale", "escape", "gungame"})
        if (*modo == m) return true;
    return false;
}

std::optional<uint32_t> bots_de(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Too many digits is still a number: it saturates here and the clamp below makes it 15.
    if (ec == std::errc::result_out_of_range)
        v = std::numeric_limits<uint64_t>::max();
    else if (ec != std::errc() || p != s.data() + s.size())
        return std::nullopt;
    return static_cast<uint32_t>(std::clamp<uint64_t>(v, 1, 15));
}

std::string recusa(const Contrato& c) {
    if (c.param("watch")) return "Assistir partida ainda não está no app nativo.";
    const std::string modo = c.param("mode").value_or("dm");
    // The mode is checked only for links with a "net" parameter; a local link passes with any
    // mode. A missing mode counts as "dm".
    if (c.param("net") && !modo_ok(modo))
        return fmt::format("O modo {} ainda não está no app nativo.", modo);
    return {};
}

} // namespace qz::partida
