// The two passes that run before the general table for every message they know, whatever the
// mode: the bomb pass keeps the bomb state, the objective pass the gun-game, kill-confirmed and
// domination state. They write banners, sounds, feed lines and scores; they send nothing.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/sat.h"
#include "base/settings.h"
#include "online/mensagens.h"
#include "online/online.h"

namespace qz::online::passo {
namespace {

std::string c4(std::string_view w) {
    return fmt::format("sound/weapon/c4/wm_c4_{}.wav", w);
}

std::string anuncio(std::string_view w) {
    return fmt::format("/static/game/snd/mv_ann_{}.wav", w);
}

// Leaves arming, action_progress, the banner and the results alone; callers that need those
// cleared do it themselves.
void reinicia(bomba::Bomba& b) {
    b.bomb_planted = false;
    b.beeps = 0;
    b.defusing.clear();
    b.local_action = bomba::Acao::nenhuma;
}

// Adds or removes `id` from a set of players at a bomb button; at most a roster's count.
void botao(std::unordered_set<std::string>& set, const std::string& id, bool on) {
    // Releasing a button that was not recorded does nothing, and a player already in the set is
    // accepted even when it is full.
    if (!on)
        set.erase(id);
    else if (set.contains(id) || set.size() < settings::partida_max_jogadores)
        set.insert(id);
}

// Reads a vector one object down, as in {"bomb": {"pos": ...}}. A missing object gives no value,
// just as an absent vector does.
std::optional<glm::vec3> vec3_em(const Json& o, std::string_view a, std::string_view b) {
    const Json* x = json::campo(o, a);
    return x ? ler::vec3(*x, b) : std::nullopt;
}

} // namespace

// Updates the bomb state from one message. The kinds shared with the general table, such as "game"
// and "round", are handled there afterwards, so s.team here is still the value from before this
// message.
void bomba(Online& s, std::string_view t, const Json& m) {
    bomba::Bomba& b = s.bomba;
    const float now = s.now();
    if (t == "arm") {
        auto it = s.remotes.find(ler::id(m, "id"));
        // Taken from the roster before the sound below uses it. An id not in the roster, which
        // includes the own one, leaves no position.
        b.button_pos = it != s.remotes.end() ? std::optional(it->second.pos) : std::nullopt;
    }
    if (t == "arm" || t == "disarm") {
        const std::string id = ler::id(m, "id");
        // The server's echo of the own button press is not recorded, so the two sets hold other
        // players' ids.
        if (id == s.my_id) return;
        const bool on = ler::flag(m, "on");
        botao(t == "arm" ? b.arming : b.defusing, id, on);
        if (on && t == "arm") b.sounds.push_back({c4("button"), b.button_pos, 0.8f});
    } else if (t == "planted") {
        const auto pos = ler::vec3(m, "pos");
        // A plant without a usable position changes nothing: no timer, banner or sound.
        if (!pos) return;
        b.beeps = 0;
        b.defusing.clear();
        b.bomb_planted = true;
        b.bomb_pos = *pos;
        // "left" is the time still to run: 10 at now = 100 gives 110. Without it the full 42.5
        // seconds apply.
        b.explode_at = now + ler::numero(m, "left", 42.5f);
        b.local_action = bomba::Acao::nenhuma;
        b.action_progress = 0;
        b.arming.clear();
        b.banner = {"A bomba foi ativada", now + 3};
        b.sounds.push_back({c4("installed"), *pos, 1.0f});
        b.sounds.push_back({anuncio("bomb_plated"), std::nullopt, 1.0f});
    } else if (t == "end") {
        reinicia(b);
        b.result_title.reset();
        b.round_result.reset();
    } else if (t == "game") {
        const Json* g = json::campo(m, "game");
        const Json* r = g ? json::campo(*g, "rnd") : nullptr;
        const Json rnd = r ? *r : Json();
        // Clears the previous match's bomb before the message is read; the block at the end plants
        // it again if the round already has one.
        reinicia(b);
        b.action_progress = 0;
        b.result_title.reset();
        b.round_result.reset();
        b.sounds.clear();
        b.round_over = ler::flag(rnd, "over");
        // Dates the start back by the time elapsed: el 30 at now = 100 gives 70. A negative "el"
        // puts the start in the future.
        b.round_start = now - ler::numero(rnd, "el");
        const Json* bomb = json::campo(rnd, "bomb");
        const Json* left = bomb ? json::campo(*bomb, "left") : nullptr;
        const auto l = left ? json::numero(*left) : std::nullopt;
        // Both the position and the time left are needed. With one of them missing the bomb stays
        // unplanted.
        if (const auto pos = vec3_em(rnd, "bomb", "pos"); pos && l) {
            b.bomb_planted = true;
            b.bomb_pos = *pos;
            b.explode_at = now + *l;
        }
    } else if (t == "round") {
        reinicia(b);
        b.action_progress = 0;
        b.round_over = b.round_over_seen = false;
        b.result_title.reset();
        b.round_result.reset();
        b.arming.clear();
        b.round_start = now - ler::numero(m, "el");
        // The text names the own side's task and stays three seconds past the start. At now = 100,
        // el = -5 starts the round at 105 and shows it until 108; el = 10 puts the start in the
        // past, and it shows until 103.
        b.banner = {s.team == 1 ? "Missão : Domine áreas-alvo" : "Missão : Destrua áreas-alvo",
                    std::max(now, b.round_start) + 3};
        // The clock's milliseconds pick one of three announcements: at now = 12.5, 12500 % 3 is 2,
        // which selects start_mission_3.
        const uint32_t ms = sat<uint32_t>(std::floor(double{now} * 1000.0));
        b.sounds.push_back(
            {anuncio(fmt::format("start_mission_{}", ms % 3 + 1)), std::nullopt, 1.0f});
    } else if (t == "rend") {
        const std::string tipo = ler::texto(m, "type");
        const Json* w = json::campo(m, "win");
        const auto wi = w ? json::inteiro(*w) : std::nullopt;
        // A missing or non-integer winner counts as -1, which is shown as a tie below.
        const int64_t win = wi ? *wi : -1;
        // Gives the bomb's place raised by `dy`, or none when no bomb is planted. It must be used
        // before reinicia(), which clears bomb_planted.
        const auto onde = [&](float dy) {
            return b.bomb_planted ? std::optional(b.bomb_pos + glm::vec3(0.0f, dy, 0.0f))
                                  : std::nullopt;
        };
        if (tipo == "uninstall") {
            b.snd(c4("disarmed"), onde(0));
            b.snd(anuncio("bomb_removed"), std::nullopt);
            b.say(now);
        } else if (tipo == "bombfire") {
            b.snd(c4("explosion"), onde(0.5f));
            b.snd(anuncio("bomb_exploded"), std::nullopt);
        }
        reinicia(b);
        b.action_progress = 0;
        b.round_over = true;
        b.arming.clear();
        // For "alldeath" the banner names the beaten side: win 0 means blue lost, win 1 red. Other
        // types, or a tie by "alldeath", have no reason text, and the current banner stays.
        const char* motivo = tipo == "timeout"                ? "O objetivo foi protegido"
                             : tipo == "bombfire"             ? "O objetivo foi destruído"
                             : tipo == "alldeath" && win == 0 ? "Time azul foi totalmente derrotado"
                             : tipo == "alldeath" && win == 1
                                 ? "Time vermelho foi totalmente derrotado"
                                 : nullptr;
        if (motivo) b.banner = {motivo, now + 5};
        const bool won = win == s.team;
        b.result_title = {win < 0 ? "EMPATE" : won ? "VITÓRIA" : "DERROTA", won, now + 5};
        // A tie has no marker; the previous round's must not stand for it.
        if (win >= 0)
            b.round_result = bomba::Marca{won, now + 5};
        else
            b.round_result.reset();
    }
}

// Keeps the mode state. Feed lines are gathered in `linhas` and said after the branches; kinds not
// known here return before that, and the steps that need the finished state come last.
void objetivos(Online& s, std::string_view t, const Json& m) {
    modos::Modos& o = s.modos;
    const float now = s.now();
    std::vector<std::string> linhas;
    if (t == "game") {
        // Starts from an empty state, so levels, tags and zones of the previous match cannot leak
        // into one of another mode.
        o = {};
        const Json* gp = json::campo(m, "game");
        const Json g = gp ? *gp : Json();
        const auto arr = [&](std::string_view k) {
            const Json* v = json::campo(g, k);
            return v && v->is_array() ? v : nullptr;
        };
        // Presence of the array is enough: an empty one still turns the objective modes on. If
        // several are present, the last hint set below is the one shown.
        o.active = arr("gg") || arr("tags") || arr("dom");
        if (const Json* gg = arr("gg")) {
            for (const Json& w : *gg) {
                if (o.levels.size() >= settings::partida_max_armas) break;
                o.levels.push_back(id_of(w));
            }
            // Read from the message because s.my_id is set later, in game(), and may still hold
            // the previous match's id.
            const std::string eu = ler::id(m, "you");
            uint64_t nivel = 0;
            if (const Json* ents = arr("ents"))
                for (const Json& e : *ents)
                    if (ler::id(e, "id") == eu) {
                        nivel = ler::natural(e, "gg");
                        break;
                    }
            o.gg_level = nivel;
            if (!o.levels.empty()) {
                // A level past the end uses the last weapon: with 3 levels and level 5 the index
                // is 2. The test for an empty list also keeps size() - 1 from wrapping.
                o.gg_weapon = o.levels[std::min<uint64_t>(nivel, o.levels.size() - 1)];
                o.gg_initial = true;
                o.gg_down = false;
            }
            o.hint = "GUN GAME: cada abate troca sua arma. Abate de FACA no nível 16 vence!";
        }
        if (const Json* tags = arr("tags")) {
            for (const Json& e : *tags) {
                std::string id = ler::id(e, "id");
                // At the limit new tags are skipped, but the loop goes on, since a later entry may
                // update a tag already held.
                if (!o.tags.contains(id) && o.tags.size() >= settings::partida_max_jogadores)
                    continue;
                o.tags.insert_or_assign(std::move(id), modos::tag_de(e));
            }
            o.hint = "KILL CONFIRMED: pegue as plaquetas dos inimigos para pontuar;\nas do seu "
                     "time negam o ponto deles";
        }
        if (const Json* dom = arr("dom")) {
            o.zonas(*dom);
            o.hint = "DOMINAÇÃO: capture e segure as zonas A, B e C. Pontos vêm das zonas, não "
                     "dos abates";
        }
    } else if (t == "gg") {
        const std::string id = ler::id(m, "id");
        const uint64_t nivel = ler::natural(m, "lvl");
        if (id == s.my_id) {
            o.gg_level = nivel;
            // The weapon comes from the message, not from the level list, so a demotion or a
            // changed order needs no lookup here.
            o.gg_weapon = ler::id(m, "w");
            o.gg_initial = false;
            o.gg_down = ler::flag(m, "down");
        } else if (!o.levels.empty() && nivel >= o.levels.size() - 1) {
            linhas.push_back(fmt::format("! {} está na faca!", nome(s, id)));
        }
    } else if (t == "dom") {
        const Json* z = json::campo(m, "z");
        if (z && z->is_array())
            for (size_t i = 0; i < o.zones.size() && i < z->size(); ++i) {
                const Json& e = (*z)[i];
                const bool lista = e.is_array() && !e.empty();
                const auto dono = lista ? json::inteiro(e[0]) : std::nullopt;
                // An owner that does not fit 32 bits becomes -1, no owner: 3000000000 saturates to
                // 2147483647, which differs from it. A missing or unreadable owner gives -1 as
                // well.
                o.zones[i].owner = dono && *dono == i32(*dono) ? i32(*dono) : -1;
                // A server number outside the bar's range must not stretch it.
                o.zones[i].progress =
                    modos::progresso(lista && e.size() > 1 ? json::numero(e[1]) : std::nullopt);
                const auto c = lista && e.size() > 2 ? json::inteiro(e[2]) : std::nullopt;
                o.zones[i].contested = c.value_or(0) != 0;
            }
        if (const Json* cap = json::campo(m, "cap"); cap && cap->is_array())
            for (const Json& c : *cap) {
                const bool lista = c.is_array() && !c.empty();
                // Starts at 99 so that an unreadable entry fails the range test below, with up to
                // 99 zones, instead of being taken for zone 0.
                uint64_t i = 99;
                int64_t time = 0;
                if (lista) {
                    if (const auto v = json::natural(c[0])) i = *v;
                    if (c.size() > 1)
                        if (const auto v = json::inteiro(c[1])) time = *v;
                }
                if (i >= o.zones.size()) continue;
                const std::string& zona = o.zones[i].name;
                linhas.push_back(fmt::format("{} capturou {}", time == 1 ? "BLUE" : "RED", zona));
                // With several captures in one message each gets its feed line, but the banner
                // shows the last.
                o.banner = {time == s.team ? fmt::format("ZONA {} CAPTURADA", zona)
                                           : fmt::format("PERDEMOS A ZONA {}", zona),
                            now + 1.5f};
            }
    } else if (t == "domz") {
        const Json* d = json::campo(m, "dom");
        // Without a "dom" the zones are rebuilt from null, and the feed line is written all the
        // same.
        o.zonas(d ? *d : Json());
        linhas.emplace_back("Zonas da Dominação atualizadas pelo GM");
    } else if (t == "kgone") {
        o.tags.erase(ler::id(m, "id"));
    } else if (t == "ktake") {
        // The tag goes whoever took it, own or not. The banner is for the own player, while the
        // feed line names the taker in both cases.
        o.tags.erase(ler::id(m, "id"));
        const std::string by = ler::id(m, "by");
        const bool conf = ler::flag(m, "conf");
        if (by == s.my_id) o.banner = {conf ? "+1 KILL CONFIRMADA" : "KILL NEGADA", now + 1.5f};
        linhas.push_back(fmt::format("{} {} uma kill", nome(s, by), conf ? "confirmou" : "negou"));
    } else if (t == "ktag") {
        std::string id = ler::id(m, "id");
        // The same limit as for "game": a known tag is replaced, a new one needs room.
        if (o.tags.contains(id) || o.tags.size() < settings::partida_max_jogadores)
            o.tags.insert_or_assign(std::move(id), modos::tag_de(m));
    } else {
        return;
    }
    for (std::string& l : linhas)
        s.say(std::move(l));
    if (t == "gg") {
        const std::string id = ler::id(m, "id");
        // Just bots run by this client change weapon here, on any level change. It stands apart
        // from the "gg" branch above, which deals with the own level and the feed.
        if (s.owned_bots.contains(id)) s.bot_weapons[id] = ler::id(m, "w");
    } else if (t == "dom" || t == "ktake") {
        // The scores for these two kinds are read here because the general table has no step for
        // them.
        placar(s, m);
    }
}

} // namespace qz::online::passo
