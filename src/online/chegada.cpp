// A state frame's way into the remote players' snapshot buffers: the sender's ordering, the
// timing statistics and delay estimate of its `SenderClock`, and the entries this client may
// take. Main thread, called by the frame's network phase; sends nothing.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <span>

#include <fmt/format.h>

#include "base/clock.h"
#include "online/online.h"

namespace qz::online {
namespace {

// The sample at index floor(q * n) of the samples in sorted order, as online::pct gives it,
// through a partial sort of a scratch copy; 0 without samples. The samples are finite.
double quantil(std::span<const double> v, double q, std::array<double, Amostras::cap>& tmp) {
    const size_t n = v.size();
    const double f = std::floor(q * static_cast<double>(n));
    const size_t i = f > 0 ? static_cast<size_t>(f) : 0;
    if (i >= n) return 0;
    std::copy(v.begin(), v.end(), tmp.begin());
    std::nth_element(tmp.begin(), tmp.begin() + static_cast<ptrdiff_t>(i),
                     tmp.begin() + static_cast<ptrdiff_t>(n));
    return tmp[i];
}

// The timing of a timed frame from sender `c`'s table: its statistics, the "e2e st" line, the
// delay estimate. Returns the smallest lag (ms).
double cronometra(SenderClock& c, const net::St& st, double chegada) {
    ArrivalStats& a = c.arrival_stats;
    if (a.last > 0) {
        const double d = chegada - a.last;
        if (a.count < std::numeric_limits<uint32_t>::max()) ++a.count;
        a.sum += d;
        a.sum_sq += d * d;
        a.max = std::max(a.max, d);
    }
    a.last = chegada;
    if (E2E()) {
        fmt::print("e2e st {} {:.1f} {:.1f}\n", net::limpo(st.from), chegada - st.t, chegada);
        std::fflush(stdout);
    }

    if (c.delay == 0) c.delay = 0.12;
    c.lag.push(chegada - st.t);
    if (c.last > 0 && st.t > c.last) c.gaps.push(st.t - c.last);
    c.last = st.t;
    std::array<double, Amostras::cap> tmp;
    const std::span<const double> lag = c.lag.dados();
    const double p0 = *std::ranges::min_element(lag);
    const double p75 = quantil(lag, 0.75, tmp);
    const double g = c.gaps.empty() ? 50.0 : quantil(c.gaps.dados(), 0.9, tmp);
    const double alvo = std::clamp((p75 + g - p0) / 1000.0 + 0.012, 0.05, 0.3);
    c.delay += (alvo - c.delay) * 0.1;
    c.offset = p0;
    return p0;
}

} // namespace

void recebe_st(Online& s, net::St st) {
    // A time stamp that is not a positive finite number is no time: the frame is untimed.
    const bool com_t = std::isfinite(st.t) && st.t > 0;
    SenderClock* c = nullptr;
    if (com_t) {
        if (st.from.empty()) {
            if (st.t <= s.server_last_t) return;
            s.server_last_t = st.t;
        } else {
            auto it = s.clocks.find(st.from);
            if (it == s.clocks.end()) {
                // Tables only for the players this session knows: a sender id from the wire
                // must not grow them. A stranger's timed frame carries nothing it may give.
                if (!s.remotes.contains(st.from)) return;
                it = s.clocks.try_emplace(st.from).first;
            } else if (st.t <= it->second.last) {
                return; // not newer than the newest from that sender
            }
            c = &it->second;
        }
    }

    float t_snap = s.now();
    float atraso = 0.1f;
    if (c) {
        const double d = std::max(clock::mono() - s.t0, 0.0);
        const double chegada =
            std::isfinite(st.recv_ms) && st.recv_ms > 0 ? st.recv_ms : s.wall_ms0 + d * 1000.0;
        const double p0 = cronometra(*c, st, chegada);
        t_snap = static_cast<float>((st.t + p0 - s.wall_ms0) / 1000.0);
        atraso = static_cast<float>(c->delay);
    }

    for (net::StEnt& e : st.ents) {
        if (e.id == s.my_id || s.owned_bots.contains(e.id)) continue;
        if (!st.from.empty() && st.from != e.id) {
            // Another client reports only the bots it runs.
            auto o = s.bot_owners.find(e.id);
            if (o == s.bot_owners.end() || o->second != st.from) continue;
        }
        auto r = s.remotes.find(e.id);
        if (r == s.remotes.end()) continue;
        // Remote::push skips a dead player (unless the death was only predicted here), keeps
        // the delay, drops what is not newer and keeps the last 32.
        r->second.push(t_snap, std::move(e), atraso);
    }
}

} // namespace qz::online
