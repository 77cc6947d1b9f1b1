// The in-match upkeep, once a frame after the player's input (see manutencao.h). Main thread.
#include "app/manutencao.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "app/app.h"
#include "base/clock.h"

namespace qz::app {
namespace {

constexpr const char* kCapsula = "sound/weapon/common/emptycatridge/wm_bullet_concrete_1.wav";
constexpr double kRadioEspera = 2.0; // after a radio command, the radio control rests (s)

// The radio groups' voice base names and the file number of each item.
constexpr const char* kBases[3] = {"radio_e", "radio_group_e", "radio_answer_e"};
constexpr std::array<std::array<uint8_t, 9>, 3> kArquivos = {{
    {1, 2, 4, 5, 6, 7, 8, 9, 0},
    {1, 2, 3, 4, 5, 6, 7, 8, 0},
    {1, 3, 4, 5, 6, 7, 8, 9, 10},
}};

const Json* chave(const Json& o, const char* k) {
    if (!o.is_object()) return nullptr;
    const auto it = o.find(k);
    return it == o.end() ? nullptr : &*it;
}

bool falso(const Json& o, const char* k) {
    const Json* v = chave(o, k);
    return v && v->is_boolean() && !v->get<bool>();
}

} // namespace

Ajustes ajustes_de(const Json& o) {
    Ajustes a;
    if (const Json* v = chave(o, "hitEffect"); v && v->is_boolean()) a.marcador = v->get<bool>();
    if (const Json* v = chave(o, "crosshair"); v && v->is_number_unsigned())
        a.mira = static_cast<int64_t>(std::min<uint64_t>(v->get<uint64_t>(), INT64_MAX));
    else if (v && v->is_number_integer() && v->get<int64_t>() >= 0)
        a.mira = v->get<int64_t>();
    // A whole number only: 1.0 as stored by some writers does not count.
    if (const Json* v = chave(o, "minimap"); v && v->is_number_integer())
        a.minimapa = v->is_number_unsigned() ? v->get<uint64_t>() != 0 : v->get<int64_t>() != 0;
    a.sem_tracos = falso(o, "bulletSmoke") || falso(o, "bulletTrace");
    a.sem_impactos = falso(o, "terrainFx");
    if (falso(o, "sfxOn")) {
        a.volume = 0;
    } else {
        double sfx = 100;
        if (const Json* v = chave(o, "sfx"); v && v->is_number()) sfx = v->get<double>();
        if (!std::isfinite(sfx)) sfx = 100;
        a.volume = static_cast<float>(std::clamp(sfx, 0.0, 100.0) / 100.0 * 0.55);
    }
    return a;
}

std::optional<std::string> radio_arquivo(int64_t c, bool female) {
    // Codes come from other players through the server: only 0 to 99 name anything.
    if (c < 0 || c > 99) return std::nullopt;
    const char* v = female ? "women/wv_" : "man/mv_";
    if (c >= 30 && c <= 39) {
        if (c != 31) return std::nullopt;
        return fmt::format("sound/voice/radio/{}auto_e1.wav", v);
    }
    const int64_t g = c / 10, k = c % 10;
    if (g > 2 || k < 1 || k > radio_itens[g]) return std::nullopt;
    return fmt::format("sound/voice/radio/{}{}{}.wav", v, kBases[g],
                       kArquivos[static_cast<size_t>(g)][static_cast<size_t>(k - 1)]);
}

void App::radio_mostra(std::string_view nick, int32_t team, bool female, int64_t codigo) {
    if (const auto f = radio_arquivo(codigo, female); f && audio.com_saida()) audio.play(*f, 1.0f);
    // A negative code from another player names no list.
    const entrada::Radio::Msg* msg =
        codigo < 0 ? nullptr : entrada::radio_msg(codigo / 10, codigo % 10);
    if (!msg || !online) return;
    std::deque<hud::ChatLine>& chat = online->chat;
    chat.push_back(hud::ChatLine{.nick = std::string(nick),
                                 .text = fmt::format("[Rádio] {}", msg->text),
                                 .at = clock::mono(),
                                 .team = team,
                                 .team_only = false});
    while (chat.size() > 8)
        chat.pop_front();
}

void App::upkeep_tick(float dt) {
    if (!std::isfinite(dt) || dt < 0) dt = 0;
    Manutencao& m = upkeep;
    input::Input& in = input;
    const double agora = clock::mono();
    const bool jogo = em_partida();

    // 1. Outside a match the in-match menu and the exchange menu close (a confirmed choice that
    // waits for a respawn stays, with its loader and its batch); in a match the options window
    // lives only while the in-match menu is open (it is opened from there).
    if (!jogo) {
        menu_esc = false;
        menus.troca.fecha();
    } else if (!menu_esc) {
        menus.opts_window.reset();
    }

    // 2. The display and sound options in force (read again when the options change).
    (void)web_opt();
    if (m.ajustes) {
        fx.sem_tracos = m.ajustes->sem_tracos;
        fx.sem_impactos = m.ajustes->sem_impactos;
        audio.volume = m.ajustes->volume;
    }

    // 3. and 4. The loadout menu: opened again when the owned weapons change, and by the arms
    // control.
    troca_upkeep();

    // 5. The in-match controls.
    // The scripted test's switch is read once per process (`cenario_teste`).
    m.hud_on = online.has_value() || cenario_teste().find("hudon") != std::string_view::npos;

    // 6. Input state upkeep and blocking.
    // The chat and radio controls are offered in a match with the in-match controls on (with a
    // session); without them neither overlay stays.
    in.chat_ok = jogo && m.hud_on;
    if (!in.chat_ok) {
        entrada.chat.reset();
        entrada.radio.reset();
    }
    in.radio_open = entrada.radio.has_value();
    if (const partida::WebOpt& w = web_opt(); w.fov > 0) in.gyro_k = fov_current / w.fov;
    in.blocked = menu_esc || menus.troca.aberta || entrada.chat.has_value();
    if (in.blocked) {
        in.solta();
        in.stick = in.control_d = glm::vec2(0.0f);
        in.shot_at.reset();
        in.fire_released_at.reset();
        in.aim_then_fire = in.fire_held = in.auto_run = false;
        in.auto_fire_at = 0;
        in.auto_seen = in.auto_active = in.auto_toggle = in.reduced_damage = false;
    }
    if (in.blocked || in.editing) cmd = Comando{.fly = cmd.fly};

    // 7. The radio and hand controls, in a match with neither the menu nor the editor open.
    const Comando pedido = cmd;
    entrada::Entrada& e = entrada;
    if (!jogo) {
        e.radio.reset();
        // An editor left open as the match ends is cancelled: its backup lives only while it
        // is open, and unsaved changes do not stay in force.
        if (in.editing) ed_tap("x");
        in.editing = false;
    } else if (!menu_esc && !in.editing) {
        // The menu control opens the escape menu; its own buttons close it.
        if (pedido.menu) menu_esc = true;
        if (pedido.chat && in.chat_ok) {
            if (!e.chat) {
                e.chat = entrada::Chat{};
                e.radio.reset();
            }
            in.fire_held = false;
        }
        if (pedido.radio && in.chat_ok && m.hud_on && online && !online->dead) {
            if (!e.last_radio || !(agora - *e.last_radio < kRadioEspera)) {
                if (e.radio)
                    e.radio.reset();
                else
                    e.radio = 0;
            }
            // A list past the third (chosen by a tab id) has no voices.
            if (e.radio && *e.radio <= 2 && audio.com_saida()) {
                const bool female = match.loaded && match.loaded->arms_female;
                const uint32_t g = *e.radio;
                for (uint32_t k = 1; k <= radio_itens[g]; ++k)
                    if (const auto f = radio_arquivo(10 * g + k, female)) audio.warm(*f);
            }
        }
        if (pedido.hand) {
            const bool esquerda = opcoes.mao ? *opcoes.mao : web_opt().leftHand;
            opcoes.mao = !esquerda;
            opcoes.save(cache_dir);
            web_opt_.reset();
            hud.notice = hud::Aviso{.text = esquerda ? "Mão direita" : "Mão esquerda", .at = agora};
        }
    }

    // 8. Team mates' radio calls.
    if (online) {
        online::Online& s = *online;
        for (const online::Radio& r : s.radio_queue) {
            const auto it = s.remotes.find(r.id);
            if (it == s.remotes.end() || it->second.team != s.team) continue;
            const online::Remote& q = it->second;
            const bool female = match.loaded && q.chara_slot < match.loaded->chara_female.size() &&
                                match.loaded->chara_female[q.chara_slot];
            radio_mostra(q.nick, q.team, female, r.r);
        }
        s.radio_queue.clear();
    }

    // 9. The rectangles the touch controls leave alone: the radio menu's tabs and boxes and the
    // observer's view switch of the last picture, and the editor's panel while it is open.
    in.blockers.clear();
    for (const Regiao& r : view.hit_regions)
        if (r.id.starts_with("rd:") || r.id == "obs_tp")
            in.blockers.push_back({.x = r.x, .y = r.y, .w = r.w, .h = r.h});
    if (in.editing) {
        const EdPainel p = painel_ed(view.screen_w, view.screen_h);
        in.blockers.push_back({.x = p.x, .y = p.y, .w = p.w, .h = p.h});
    }

    // 10. The server's breakable events.
    if (online) {
        online::Online& s = *online;
        if (match.loaded && !match.loaded->scene.brks.empty()) {
            scene::SceneData& cena = match.loaded->scene;
            for (const online::Break& b : s.breaks) {
                if (b.id.empty()) {
                    // A new round: every object stands again.
                    for (size_t i = 0; i < cena.brks.size(); ++i) {
                        if (cena.brks[i].state != 0) cena.brk_show(i, 0);
                        cena.brks[i].dmg = 0;
                        if (i < match.quebras.size()) match.quebras[i] = 0;
                    }
                    continue;
                }
                for (size_t i = 0; i < cena.brks.size(); ++i)
                    if (cena.brks[i].id == b.id) {
                        brk_apply(i, b.by.has_value(), b.by && *b.by == s.my_id, b.dmg);
                        break;
                    }
            }
        }
        s.breaks.clear();
    }

    // 11. Countdowns: the casings' sounds, each once its time is up.
    {
        const bool som = audio.com_saida();
        size_t fica = 0;
        for (float t : mira.casing_timers) {
            if (t - dt <= 0) {
                if (som) audio.play(kCapsula, 0.25f);
            } else {
                mira.casing_timers[fica++] = t - dt;
            }
        }
        mira.casing_timers.resize(fica);
    }
    // The bots' muzzle-flash timers: a bot's next shot is seen as a rise of its timer. The
    // other players' run down in their own update.
    for (bots::Bot& b : wander_bots)
        b.flash = std::max(b.flash - dt, 0.0f);

    // Lists the session fills for steps of the match frame: emptied here whenever that step
    // does not run, so that none of them grows for the whole session.
    if (online) {
        online::Online& s = *online;
        // Damage, its sources and the landed shots are the match side's interface's while a
        // match is played (dano.cpp).
        if (!jogo) {
            s.damage_events.clear();
            s.damage_sources.clear();
            s.hit_marks.clear();
        }
        // The other players' events are the remote players' step's in a match; announced
        // grenades and medkit uses are the grenades' steps' in an online match.
        if (!jogo || front == Frente::Treino) {
            s.remote_fx.clear();
            s.nades.clear();
            s.heals.clear();
        }
        // Death marks are the character sounds' and respawns of owned bots the owned bots'
        // in a match; outside one nothing takes them.
        if (!jogo) s.death_marks.clear();
        if (!jogo || front == Frente::Treino) s.bot_respawns.clear();
    }
}

} // namespace qz::app
