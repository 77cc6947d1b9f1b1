#include "match/sala.h"

#include "match/partida.h"

namespace qz::sala {
namespace {

std::vector<std::string_view> pedacos(std::string_view s) {
    std::vector<std::string_view> r;
    while (true) {
        const size_t v = s.find(',');
        std::string_view p = s.substr(0, v);
        if (!p.empty()) r.push_back(p);
        if (v == std::string_view::npos) break;
        s.remove_prefix(v + 1);
    }
    return r;
}

std::string texto(const Json& o, const char* k) {
    auto it = o.find(k);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const Json* regra(const Json& rules, std::string_view id) {
    for (const Json& r : rules) {
        if (!r.is_object()) continue;
        auto i = r.find("id");
        if (i != r.end() && i->is_string() && i->get_ref<const std::string&>() == id) return &r;
    }
    return nullptr;
}

} // namespace

Regras Regras::da_url(const partida::Contrato& c) {
    Regras r;
    const std::string lock = c.param("lock").value_or("");
    for (std::string_view p : pedacos(lock))
        if (p == "k" || p == "p" || p == "s" || p == "t") r.lock.push_back(p[0]);
    const std::string obs = c.param("obs").value_or("");
    bool* flags[] = {&r.obs.tp, &r.obs.fc, &r.obs.en, &r.obs.hp};
    for (size_t i = 0; i < 4 && i < obs.size(); ++i)
        *flags[i] = obs[i] == '1';
    r.sp = c.param("sp").value_or("");
    r.tag = c.param("tag").value_or("");
    r.mode = c.param("mode").value_or("");
    r.fun = c.param("fun").value_or("");
    const std::string ban = c.param("ban").value_or("");
    for (std::string_view p : pedacos(ban))
        r.ban.emplace_back(p);
    return r;
}

Regras Regras::da_sala(const Json& sala) {
    Regras r;
    if (!sala.is_object()) return r;
    if (auto l = sala.find("lock"); l != sala.end() && l->is_object())
        for (const char* s : {"p", "s", "k", "t"}) {
            auto v = l->find(s);
            if (v != l->end() && v->is_boolean() && !v->get<bool>()) r.lock.push_back(s[0]);
        }
    r.sp = texto(sala, "sp");
    r.tag = texto(sala, "tag");
    r.mode = texto(sala, "mode");
    r.fun = texto(sala, "fun");
    if (auto b = sala.find("ban"); b != sala.end() && b->is_array())
        for (const Json& e : *b)
            if (e.is_string()) r.ban.push_back(e.get<std::string>());
    if (auto o = sala.find("obs"); o != sala.end() && o->is_object()) {
        auto sim = [&](const char* k) {
            auto v = o->find(k);
            return v != o->end() && v->is_boolean() && v->get<bool>();
        };
        r.obs = {sim("tp"), sim("fc"), sim("en"), sim("hp")};
    }
    return r;
}

std::optional<Json> tag_rule(const Json& doc, std::string_view tag) {
    if (!doc.is_object()) return std::nullopt;
    auto rules = doc.find("rules");
    if (rules == doc.end() || !rules->is_array()) return std::nullopt;
    const Json* r = regra(*rules, tag);
    if (!r) return std::nullopt;
    Json out = Json::object();
    if (auto b = r->find("base"); b != r->end() && b->is_string())
        if (const Json* base = regra(*rules, b->get_ref<const std::string&>())) out = *base;
    for (const auto& [k, v] : r->items())
        out[k] = v; // ordered: existing keys keep their place
    return out;
}

} // namespace qz::sala
