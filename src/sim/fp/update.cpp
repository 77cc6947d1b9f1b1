// One frame of the view: input to actions, timers, the layers kept on sensible clips, matrices.
#include <algorithm>
#include <cmath>
#include <memory>

#include "base/sat.h"
#include "content/chara.h"
#include "sim/fp/fp.h"

namespace qz::fp {
namespace {

// A once clip that has not reached its end, or any looping clip.
bool rodando(const anim::Layer& l) {
    return l.current && (!l.current->once || l.current->time < l.current->duration);
}

// Names the development override may play as they stand; update swaps any other name for idle.
bool eh_acao(std::string_view n) {
    for (std::string_view v : {"idle", "move", "jump", "fire", "fireB", "stab", "reload", "bolt",
                               "fireBolt", "change", "ready", "master", "pin", "extOn", "extOff"})
        if (v == n) return true;
    return false;
}

} // namespace

// Called right after a burst shot with the ammo count from before it. An unchanged count means no
// round was spent, and the burst ends at once. With a burst of 3, the trigger shot leaves 2, step
// 9 of update takes it to 1 and then 0, and the last shot pushes next_fire out by auto_delay.
void Fp::rajada(uint32_t antes) {
    if (ammo == antes) {
        burst_left = 0;
        return;
    }
    burst_left = menos(burst_left, 1);
    if (burst_left == 0)
        next_fire = std::max(next_fire, now + ws.auto_delay);
    else
        // Not before the shot's own cadence: a fire-rate effect that slows shots would
        // otherwise have the next burst shot refused, which ends the burst after one shot.
        burst_next = std::max(now + interval, next_fire);
}

// Runs on each frame the fire input is held, so the branches carry their own gates: next_fire for
// strikes and launcher, pin_pulled for throwables, held for bursts. A matching branch returns,
// which keeps a selected launcher from also firing the main weapon; an extension entry that is
// neither launcher nor bayonet falls through.
void Fp::passo_tiro_mantido(const chara::CharaData& arms, bool& ataque) {
    // An extension with its own weapon entry: a bayonet strike or a launcher shot.
    if (ext_on && ws.ext && ws.ext->sub) {
        const weapon::Ext& e = *ws.ext;
        const bool lancador = e.kind.find("launcher") != std::string::npos;
        if (e.sub->bayonet && !lancador) {
            // held is not tested, so holding the input repeats the strike, at most once every 0.05
            // s however short the entry's time.
            if (now >= next_fire) {
                held = true;
                next_fire = now + std::max(e.sub->bayonet->time, 0.05f);
                play(has(kit, ext_on, "stab") ? "stab" : "fire", true, arms, 1.f);
                bayonet_hit = 1;
                bayonet_damage = e.sub->bayonet->damage;
                bayonet_range = e.sub->bayonet->range;
                ataque = true;
            }
            return;
        }
        if (lancador) {
            if (busy > 0 || now < next_fire) return;
            // With ext_mag 1 and ext_reserve 2, the first pass fires and waits 1 s; if the input
            // is still held, the next loads a round and waits 2.5 s, then fires it. The round
            // counts as loaded at once, so next_fire is what holds it back during the clip.
            if (ext_loaded && ext_mag > 0) {
                ext_mag -= 1;
                next_fire = now + 1.f;
                held = true;
                play("fire", true, arms, 1.f);
                ext_fired = true;
            } else if (ext_reserve > 0) {
                ext_loaded = 1;
                ext_mag = 1;
                ext_reserve -= 1;
                next_fire = now + 2.5f;
                play("reload", true, arms, 1.f);
            }
            return;
        }
    }
    if (ws.melee) {
        ataque |= melee(arms, false);
        return;
    }
    if (ws.class_ == "throw") {
        // The press just pulls the pin; update spends the ammo and throws when the input is
        // released.
        if (!pin_pulled && now >= next_fire && ammo > 0) {
            pin_pulled = true;
            if (has(kit, ext_on, "pin")) play("pin", true, arms, 1.f);
            tp_clip = "throw/Common/Up_AttackA.q8a";
        }
        return;
    }
    if (ws.burst > 1) {
        // held demands a release between bursts, and burst_left blocks a new one while update
        // works through the last. It is filled before the shot because rajada counts that shot
        // too.
        if (!held && burst_left == 0 && now >= next_fire) {
            burst_left = ws.burst;
            const uint32_t antes = ammo;
            ataque |= shoot(arms);
            held = true;
            rajada(antes);
        }
        return;
    }
    if (auto_ || !held) ataque |= shoot(arms);
}

// The result gathers shots, strikes and throws; a launcher shot is reported through ext_fired
// instead. Order matters: the override may rewrite input and dt before they are used, the clock
// moves before timers are compared with it, clips are chosen before their layers advance, and the
// matrices come last to show this frame's poses.
bool Fp::update(std::span<const anim::ClipRef> clips, const chara::CharaData& arms,
                const glm::vec3& offset, uint64_t in, float dt) {
    // now sums dt, so a single NaN would stay in the clock and fail every later timer comparison.
    if (!std::isfinite(dt) || dt < 0) dt = 0;
    // 1. A view that got no kit plays the loose clips of the older layout.
    if (!kit) {
        auto k = std::make_shared<Kit>();
        k->arms = legacy_arms(ws, clips);
        kit = std::move(k);
    }
    bool fire = in & fogo;
    bool stab = in & golpe;
    bool rel = in & recarga;

    // 2. The development override: one action once the weapon is ready, then held still.
    if (dev) {
        const auto& [d, x] = *dev;
        if (dev_done) {
            const auto& c = arms_layer.current;
            // Zero dt stops the clock, the reload timer and the layers together. With x 0.5 and
            // clip speed 2, the pose freezes at clip time 1.0.
            if (c && c->name == d && c->time >= x * c->speed) dt = 0;
            // Letting go of the input would throw, so the override keeps it pressed.
            if (d == "pin") fire = true;
        } else if (d == "change") {
            dev_done = true;
        } else if (now > 0 && now >= ready_at) {
            dev_done = true;
            if (d == "extOn")
                toggle_ext(arms);
            else if (d == "reload") {
                if (ammo == mag) ammo = menos(ammo, 1);
                rel = true;
            } else if (d == "pin" || d == "fire")
                fire = true;
            else if (d == "stab")
                stab = true;
            else
                play(eh_acao(d) ? std::string_view(d) : "idle", true, arms, 1.f);
        }
    }

    // 3, 4. Clock and sounds that came due.
    now += dt;
    {
        // In queue order, in place (a stable partition would take a buffer every frame).
        size_t fica = 0;
        // Due sounds move out and the rest close ranks, both in order: at now 2, due times 1, 3, 2
        // send out the first and last and leave 3 at index 0.
        for (size_t i = 0; i < snd_queue.size(); ++i) {
            if (snd_queue[i].first <= now)
                snd_due.push_back(snd_queue[i].second);
            else
                snd_queue[fica++] = snd_queue[i];
        }
        snd_queue.resize(fica);
    }
    // These reports last one frame: they are cleared here, before input can set them again.
    bayonet_hit = 0;
    ext_fired = false;
    heavy_melee = false;
    dry_click = false;

    // 5. Draw.
    if (draw_pending) {
        draw_pending = false;
        const bool quieto = rearm_quiet;
        rearm_quiet = false;
        arms_layer.stop();
        weapon_layer.stop();
        if (quieto) {
            play("idle", false, arms, 1.f);
            if (ws.dual_left) left_play("idle", false, arms);
            next_fire = ready_at = now;
        } else {
            left_layer.stop();
            lweapon_layer.stop();
            act = "idle";
            once = false;
            // Cancels a pending bolt step, which would otherwise cut into the draw clip.
            bolt_in = bolt_mid = -1;
            float s = 1.f + fx.troca;
            if (!(std::isfinite(s) && s > 0)) s = 1.f;
            const float d = play("change", true, arms, s);
            // A 1.2 s clip at speed 1.2 blocks fire for 1.0 s, or for 0.8 s when the kit was not
            // built from tables. A clip without a length counts as 0.5 s.
            const float t = (d > 0 ? d : 0.5f) / s;
            left_idle_at = ws.dual_left ? now + t : -1;
            next_fire = ready_at = kit->from_tables ? now + t : now + std::min(t, 0.8f);
        }
    }

    bool ataque = false;
    // 6. Releasing a pulled pin throws.
    if (!fire) {
        held = false;
        if (pin_pulled) {
            // The flag drops even if the throw is refused, so a release without ammo simply ends
            // the pull.
            pin_pulled = false;
            if (ws.class_ == "throw" && now >= next_fire && ammo > 0) {
                next_fire = now + 1.2f;
                ammo -= 1;
                play("fire", true, arms, 1.f);
                tp_clip = "throw/Common/Up_AttackC.q8a";
                ataque = true;
            }
        }
    }

    // 7, 8. The bomb follows `planting`; other weapons the fire input.
    if (ws.class_ == "c4") {
        if (planting) {
            if (act != "fire" && now >= ready_at) {
                play("fire", true, arms, 1.f);
                tp_clip = "c4/Common/Up_Install.q8a";
            }
        } else if (act == "fire") {
            play("idle", false, arms, 1.f);
        }
    } else if (fire) {
        passo_tiro_mantido(arms, ataque);
    }

    // 9. The rest of a running burst.
    if (burst_left > 0 && now >= burst_next) {
        const uint32_t antes = ammo;
        ataque |= shoot(arms);
        held = true;
        rajada(antes);
    }

    // 10, 11.
    if (ws.melee && stab) ataque |= melee(arms, true);
    if (rel) reload(arms);

    // 12. Reload timer.
    if (busy > 0) {
        busy -= dt;
        if (busy <= 0) {
            if (shell_active) {
                if (shell_loading && reserve > 0) {
                    ammo = mais(ammo, 1);
                    reserve -= 1;
                }
                shell_reload(arms, false);
            } else {
                if (ws.dual_left) left_play("idle", false, arms);
                // Moves what the magazine lacks, limited by the reserve: mag 30, ammo 12 and
                // reserve 10 give ammo 22 and reserve 0.
                const uint32_t n = std::min(menos(mag, ammo), reserve);
                ammo += n;
                reserve -= n;
            }
        }
    }

    // 13. to 15. Bolt step, its middle, the empty-magazine report.
    if (bolt_in >= 0) {
        // bolt_in and busy count seconds down, while bolt_mid, empty_check and left_idle_at are
        // points on the clock.
        bolt_in -= dt;
        if (bolt_in < 0) {
            bolt_in = -1;
            // A reload in progress drops the bolt step rather than delaying it.
            if (busy <= 0) {
                const float d = play(bolt_clip, true, arms, 1.f);
                bolt_end = now + (d > 0 ? d : std::max(ws.load_bullet_time, 0.f));
                cycle_event = true;
                bolt_mid = now + 0.25f;
            }
        }
    }
    if (bolt_mid >= 0 && now >= bolt_mid) {
        bolt_mid = -1;
        bolt_mid_event = true;
    }
    if (empty_check >= 0 && now >= empty_check) {
        empty_check = -1;
        if (ammo == 0) cycle_event = true;
    }

    // 16. Arms back to their loop unless a once action still holds them.
    const std::string_view laco = !(in & no_chao) ? "jump" : (in & movendo) ? "move" : "idle";
    // The first four cases hold the action even after its clip has ended; the last one holds it
    // just until the end.
    const bool segura = (pin_pulled && act == "pin") ||
                        (ws.class_ == "c4" && planting && act == "fire") || (busy > 0 && once) ||
                        (bolt_in >= 0 && once) || (once && rodando(arms_layer));
    if (!segura) play(laco, false, arms, 1.f);

    // 17. Left hand.
    if (ws.dual_left) {
        if (left_idle_at >= 0 && now >= left_idle_at) {
            left_idle_at = -1;
            left_play("idle", false, arms);
        }
        const auto& l = left_layer.current;
        if (l && l->once && l->time >= l->duration && busy <= 0) left_play("idle", false, arms);
        // Reads the layer again because the line above may have swapped its clip. A running once
        // clip is left alone.
        if (left_layer.current &&
            !(left_layer.current->once &&
              left_layer.current->time < left_layer.current->duration) &&
            busy <= 0)
            left_play(laco, false, arms);
        const auto& w = lweapon_layer.current;
        if (w && w->once && w->time >= w->duration) lwplay("idle", false);
    }

    // 18.
    arms_layer.advance(dt);
    left_layer.advance(dt);
    lweapon_layer.advance(dt);

    // 19. A once weapon clip ends with its arms clip.
    if (once && act != "fire" && act != "fireB" && arms_layer.current && weapon_layer.current) {
        // A 2 s arms clip at speed 1.25 lasts 1.6 s, so a 0.8 s weapon clip gets speed 0.5. The
        // weapon layer advances further down, so the new speed already counts this frame.
        const auto& a = *arms_layer.current;
        auto& w = *weapon_layer.current;
        const float dura = a.duration / std::max(std::abs(a.speed), 0.001f);
        if ((w.name == wstate(act) || (act == "fireBolt" && w.name == "bolt")) && dura > 0.05f)
            w.speed = w.duration / dura;
    }

    // 20. Which hand holds the weapon.
    const bool antes = left_hand;
    const bool corre = rodando(arms_layer);
    left_hand = !ws.dual_left && arms.skeleton.anchors.contains(ancora_esquerda()) &&
                ((ws.mag_left && act != "master" && (busy > 0 || (act == "ready" && corre))) ||
                 (ws.bullet_left && (act == "bolt" || act == "fireBolt") && corre) ||
                 ws.model.starts_with("Bow/"));
    // True just on the frame the weapon leaves the left hand, since antes holds the previous
    // frame's value.
    if (!left_hand && antes && weapon_layer.current) {
        const std::string& w = weapon_layer.current->name;
        if (w == "fireBolt" || w == "reload" || w == "master" || w == "bolt" || w == "ready")
            if (kit->weapon_skel)
                if (auto it = kit->weapon.find("idle"); it != kit->weapon.end())
                    weapon_layer.play_kept("idle", liga(it->second, *kit->weapon_skel), false, 0.f,
                                           1.f);
    }

    // 21, 22.
    weapon_layer.advance(dt);
    matrizes(arms, offset);
    return ataque;
}

} // namespace qz::fp
