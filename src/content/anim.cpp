/*
 * Turns JSON clips and a skeleton's bone matrices into one posed matrix per bone. Parsing gives
 * clips of keyed tracks, and a `Bound` matches a clip's tracks to bones by cleaned name once, so
 * posing needs no name lookups. A `Layer` holds the current clip and the one fading out, moves
 * both in `advance` and hands them out as weighted sources for `pose_mix`; `pose` takes a single
 * bound clip instead. Bones must be stored parents first, because both pose functions build each
 * matrix from the parent's finished one in a single pass.
 */
#include "content/anim.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>

#include "base/json.h"

namespace qz::anim {
namespace {

// Compared byte for byte with the raw name in `Skeleton::add`, not with its cleaned form, so "L
// Toe" matches and "L_Toe" does not. Matching bones take the `lower` sources in `pose_mix`.
constexpr std::string_view kLower[] = {"Root",   "L Toe",  "R Toe",  "Pelvis",  "L Calf",
                                       "R Calf", "L Foot", "R Foot", "L Thigh", "R Thigh"};

bool finite3(const glm::vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A rotation from outside data: divided by its length, or the identity when that length is
// zero or not finite (dividing by it would fill every pose below the bone with NaN).
glm::quat unit_quat(double x, double y, double z, double w) {
    // Summed in double because the square of a large or tiny float can overflow or vanish in
    // float.
    const double len = std::sqrt(x * x + y * y + z * z + w * w);
    if (!std::isfinite(len) || len <= 0.0) return {1.f, 0.f, 0.f, 0.f};
    glm::quat q(static_cast<float>(w / len), static_cast<float>(x / len),
                static_cast<float>(y / len), static_cast<float>(z / len));
    if (!std::isfinite(q.w) || !std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z))
        return {1.f, 0.f, 0.f, 0.f};
    return q;
}

} // namespace

// Splits a matrix into translation, rotation and scale: column 3 is the translation, the lengths
// of the other three are the scale, and the columns divided by those lengths give the rotation.
// Parts that cannot be recovered keep the defaults of `TRS`.
TRS decompose(const glm::mat4& m) {
    TRS out;
    const glm::vec3 t(m[3]);
    if (finite3(t)) out.t = t;
    glm::vec3 c[3] = {glm::vec3(m[0]), glm::vec3(m[1]), glm::vec3(m[2])};
    glm::vec3 s(glm::length(c[0]), glm::length(c[1]), glm::length(c[2]));
    // A column this short has no usable direction, and dividing by its length would give a
    // meaningless rotation. The scale is still kept when it is finite and above zero.
    if (!finite3(s) || s.x < 1e-12f || s.y < 1e-12f || s.z < 1e-12f) {
        if (finite3(s) && s.x > 0.f && s.y > 0.f && s.z > 0.f) out.s = s;
        return out;
    }
    // A quaternion cannot hold a reflection, so the flip goes into the x scale. For columns
    // (-1,0,0), (0,1,0), (0,0,1) the lengths are all 1 and the determinant is -1; s.x becomes -1,
    // the first column divides to (1,0,0), and the rotation is the identity.
    if (glm::dot(glm::cross(c[0], c[1]), c[2]) < 0.f) s.x = -s.x; // mirrored
    const glm::mat3 r(c[0] / s.x, c[1] / s.y, c[2] / s.z);
    const glm::quat q = glm::quat_cast(r);
    out.r = unit_quat(q.x, q.y, q.z, q.w);
    out.s = s;
    return out;
}

namespace {

// Value of one channel at time `t`, held at the first and last key outside their range. An empty
// channel gives nullopt, so the caller can keep the rest value. With times 0, 1, 3 and t = 2, `hi`
// is 2, `i` is 1, the gap is 2 and the result lies halfway between keys 1 and 2.
template <class V>
std::optional<V> sample_channel(const std::vector<float>& times, const std::vector<V>& keys,
                                float t) {
    // The times may have been cut short while the keys were not, so only complete pairs count.
    const size_t n = std::min(keys.size(), times.size());
    if (n == 0) return std::nullopt;
    // Written as a negation so that a NaN time also lands on the first key.
    if (n == 1 || !(t > times[0])) return keys[0];
    // This return keeps t below the last time, so the search below ends at n - 1 at the latest and
    // `i + 1` is a valid key.
    if (t >= times[n - 1]) return keys[n - 1];
    // Largest i with times[i] <= t; t > times[0] makes the upper key at least 1.
    const size_t hi =
        static_cast<size_t>(std::upper_bound(times.begin(), times.begin() + n, t) - times.begin());
    const size_t i = hi - 1;
    const float gap = times[i + 1] - times[i];
    // Keys almost at the same time hold the earlier one instead of dividing by a tiny gap.
    const float f = gap > 1e-6f ? (t - times[i]) / gap : 0.f;
    if constexpr (std::is_same_v<V, glm::quat>) {
        return glm::slerp(keys[i], keys[i + 1], f);
    } else {
        return keys[i] + (keys[i + 1] - keys[i]) * f;
    }
}

// Groups a flat list into vectors; an incomplete group at the end is dropped, so 7 numbers give 2
// vectors. `fallback` replaces single non-finite components and is the neutral value of the
// channel: 0 for translation, 1 for scale.
std::vector<glm::vec3> triples(const Json& v, float fallback) {
    const std::vector<float> f = floats(v);
    std::vector<glm::vec3> out;
    out.reserve(f.size() / 3);
    for (size_t i = 0; i + 3 <= f.size(); i += 3) {
        glm::vec3 k(f[i], f[i + 1], f[i + 2]);
        for (int c = 0; c < 3; ++c)
            if (!std::isfinite(k[c])) k[c] = fallback;
        out.push_back(k);
    }
    return out;
}

// Reads one track; missing or mistyped fields leave their channel empty, which sampling treats as
// "use the rest pose".
Track parse_track(const Json& j) {
    Track tr;
    if (!j.is_object()) return tr;
    if (auto it = j.find("bone"); it != j.end() && it->is_string())
        tr.bone = it->get<std::string>();
    static const Json kNull;
    auto key = [&](const char* k) -> const Json& {
        auto it = j.find(k);
        return it == j.end() ? kNull : *it;
    };
    tr.times = floats(key("times"));
    // Sampling searches the times in order: keep them only while they are finite and do not
    // go back, so a damaged key list plays its sound beginning instead of jumping about.
    size_t good = 0;
    while (good < tr.times.size() && std::isfinite(tr.times[good]) &&
           (good == 0 || tr.times[good] >= tr.times[good - 1]))
        ++good;
    tr.times.resize(good);
    tr.t = triples(key("t"), 0.f);
    tr.s = triples(key("s"), 1.f);
    const std::vector<float> r = floats(key("r"));
    tr.r.reserve(r.size() / 4);
    for (size_t i = 0; i + 4 <= r.size(); i += 4)
        tr.r.push_back(unit_quat(r[i], r[i + 1], r[i + 2], r[i + 3]));
    return tr;
}

// Builds translation * rotation * scale: multiplying the rotation's columns by the scale applies
// the scale first, in the bone's own axes.
glm::mat4 trs_mat(const glm::vec3& t, const glm::quat& r, const glm::vec3& s) {
    glm::mat4 m = glm::mat4_cast(r);
    m[0] *= s.x;
    m[1] *= s.y;
    m[2] *= s.z;
    m[3] = glm::vec4(t, 1.f);
    return m;
}

// Length of the UTF-8 sequence at s[i] when it encodes Unicode white space, else 0.
size_t white_len(std::string_view s, size_t i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char c = b(0);
    if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
    const size_t left = s.size() - i;
    // U+0085 and U+00A0.
    if (c == 0xc2 && left >= 2 && (b(1) == 0x85 || b(1) == 0xa0)) return 2;
    if (left >= 3) {
        const unsigned c1 = b(1), c2 = b(2);
        if (c == 0xe1 && c1 == 0x9a && c2 == 0x80) return 3; // U+1680
        // The first test also lets through bytes below 0x80, which are no continuation bytes; the
        // return below gives 0 for those. E2 80 83 (U+2003) gives 3, while E2 80 8B (U+200B) fails
        // the test and is not white space here.
        if (c == 0xe2 && c1 == 0x80 && (c2 <= 0x8a || c2 == 0xa8 || c2 == 0xa9 || c2 == 0xaf))
            return c2 >= 0x80 ? 3 : 0;                       // U+2000..200A, 2028, 2029, 202F
        if (c == 0xe2 && c1 == 0x81 && c2 == 0x9f) return 3; // U+205F
        if (c == 0xe3 && c1 == 0x80 && c2 == 0x80) return 3; // U+3000
    }
    return 0;
}

} // namespace

glm::mat4 TRS::mat() const {
    return trs_mat(t, r, s);
}

// Appends a bone and returns its index. Both checks come before the first push, so a refused bone
// leaves the parallel arrays at equal length.
Res<int32_t> Skeleton::add(std::string_view name, int32_t parent, const glm::mat4& local,
                           const glm::mat4& inv_bind) {
    const size_t idx = names.size();
    if (idx >= static_cast<size_t>(INT32_MAX)) return err("esqueleto: ossos demais");
    // Any negative parent means a root and is stored as -1.
    if (parent < 0) parent = -1;
    // The parent must already be present, which also rules out a bone being its own parent. The
    // pose loops rely on this order.
    if (parent >= 0 && static_cast<size_t>(parent) >= idx)
        return err("esqueleto: osso {} com pai {} fora do esqueleto", idx, parent);
    rest.push_back(decompose(local));
    names.emplace_back(name);
    parents.push_back(parent);
    inv_binds.push_back(inv_bind);
    const bool low = std::find(std::begin(kLower), std::end(kLower), name) != std::end(kLower);
    lower.push_back(low ? 1 : 0);
    // Names that clean to the same key share one entry, and the bone added last holds it.
    index[san(name)] = static_cast<int32_t>(idx);
    return static_cast<int32_t>(idx);
}

std::optional<int32_t> Skeleton::find(std::string_view name) const {
    auto it = index.find(san(name));
    if (it == index.end()) return std::nullopt;
    return it->second;
}

Track::Sample Track::sample(float time) const {
    return {sample_channel(times, t, time), sample_channel(times, r, time),
            sample_channel(times, s, time)};
}

std::vector<float> floats(const Json& v) {
    std::vector<float> out;
    if (!v.is_array()) return out;
    out.reserve(v.size());
    for (const Json& e : v) {
        if (!e.is_number()) continue;
        // Out-of-range doubles become infinities explicitly (a plain cast would be undefined);
        // the readers then decide what a non-finite key means.
        const double d = e.get<double>();
        // The infinity is kept as a marker: `triples` swaps it for its fallback, `unit_quat` turns
        // it into the identity, and `parse_track` cuts the times there.
        if (std::abs(d) > static_cast<double>(std::numeric_limits<float>::max()))
            out.push_back(d > 0 ? std::numeric_limits<float>::infinity()
                                : -std::numeric_limits<float>::infinity());
        else
            out.push_back(static_cast<float>(d));
    }
    return out;
}

// Entries that are not objects still produce an empty clip or track, so positions in the result
// match those in the JSON arrays.
std::vector<Clip> parse_clips(const Json& doc) {
    std::vector<Clip> clips;
    if (!doc.is_array()) return clips;
    clips.reserve(doc.size());
    for (const Json& c : doc) {
        Clip clip;
        if (c.is_object()) {
            if (auto it = c.find("name"); it != c.end() && it->is_string())
                clip.name = it->get<std::string>();
            if (auto it = c.find("tracks"); it != c.end() && it->is_array()) {
                clip.tracks.reserve(it->size());
                for (const Json& t : *it)
                    clip.tracks.push_back(parse_track(t));
            }
        }
        // `parse_track` leaves the times in ascending order, so the last one is the track's
        // largest.
        for (const Track& t : clip.tracks)
            if (!t.times.empty()) clip.duration = std::max(clip.duration, t.times.back());
        clips.push_back(std::move(clip));
    }
    return clips;
}

// The key under which bone and track names meet: brackets, dots, colons and slashes vanish, and
// each white-space character becomes one underscore. "L Toe" gives "L_Toe" and "a.b" gives "ab".
// Both the skeleton's index and its lookups must go through this function.
std::string san(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        const char c = name[i];
        if (c == '[' || c == ']' || c == '.' || c == ':' || c == '/') {
            ++i;
            continue;
        }
        if (const size_t w = white_len(name, i)) {
            out.push_back('_');
            i += w;
            continue;
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

// Fills a table from bone index to track index, with -1 for bones the clip does not move. Tracks
// naming an unknown bone are ignored, and when two tracks name the same bone the later one wins.
Bound::Bound(ClipRef c, const Skeleton& skel) : track_of(skel.size(), -1), clip(std::move(c)) {
    if (!clip) return;
    duration = clip->duration;
    for (size_t i = 0; i < clip->tracks.size() && i < static_cast<size_t>(INT32_MAX); ++i) {
        auto it = skel.index.find(san(clip->tracks[i].bone));
        if (it != skel.index.end() && it->second >= 0 &&
            static_cast<size_t>(it->second) < track_of.size())
            track_of[static_cast<size_t>(it->second)] = static_cast<int32_t>(i);
    }
}

const Track* Bound::track(size_t b) const {
    if (!clip || b >= track_of.size() || track_of[b] < 0) return nullptr;
    const auto k = static_cast<size_t>(track_of[b]);
    return k < clip->tracks.size() ? &clip->tracks[k] : nullptr;
}

// Maps the running time into the clip: a one-shot clip holds its ends, others wrap. With duration
// 1, a time of 2.5 gives 0.5, and -0.25 gives 0.75 because `fmod` keeps the sign of its first
// argument.
float Playing::sample_time() const {
    if (!(duration > 0.f) || !std::isfinite(time)) return 0.f;
    if (once) return std::min(std::max(time, 0.f), duration);
    float m = std::fmod(time, duration);
    if (m < 0.f) m += duration;
    return m;
}

// Starts a clip from time 0. A different clip with a positive fade moves the current one to
// `fading`; otherwise the switch is immediate, and replaying the same name just restarts it.
void Layer::play(std::string_view name, Bound b, bool once, float fade, float speed) {
    if (current && current->name != name && fade > 0.f) {
        fading = std::move(current);
        fade_elapsed = 0.f;
        fade_len = fade;
    } else {
        if (fading && fading->name == name) fading.reset();
    }
    current.emplace();
    current->name = name;
    current->duration = b.duration;
    current->bound = std::move(b);
    current->time = 0.f;
    current->speed = speed;
    current->once = once;
}

// Takes a spare record with its old contents, so the caller must overwrite each field; what it
// gains is the string and table capacity already allocated.
Playing Layer::novo_() {
    if (livres_.empty()) return Playing{};
    Playing p = std::move(livres_.back());
    livres_.pop_back();
    return p;
}

void Layer::solta_(std::optional<Playing>& p) {
    if (!p) return;
    // A few records cycle between playing, fading and here; more would only be garbage.
    if (livres_.size() < 4) livres_.push_back(std::move(*p));
    p.reset();
}

// Fills the spare list ahead of time, to at most 4 records, with room for names up to `nome_max`
// bytes and a table for this skeleton, so `play_kept` can reuse these buffers.
void Layer::reserva(const Skeleton& skel, size_t n, size_t nome_max) {
    livres_.reserve(4);
    while (livres_.size() < std::min<size_t>(n, 4)) {
        Playing p;
        p.name.reserve(nome_max);
        p.bound.track_of.reserve(skel.size());
        livres_.push_back(std::move(p));
    }
}

// Same switch as `play`, but it copies into recycled records instead of building new ones.
void Layer::play_kept(std::string_view name, const Bound& b, bool once, float fade, float speed) {
    if (current && current->name != name && fade > 0.f) {
        // The older fade goes back to the spares first; the move on the next line would otherwise
        // discard its buffers.
        solta_(fading);
        fading = std::move(current);
        // A moved-from optional still holds a value. Without the reset, the test below would keep
        // that emptied record and not take a spare one.
        current.reset();
        fade_elapsed = 0.f;
        fade_len = fade;
    } else {
        if (fading && fading->name == name) solta_(fading);
    }
    if (!current) current = novo_();
    Playing& p = *current;
    // `assign` reuses the capacity the record already has, here and for the table below.
    p.name.assign(name);
    p.bound.clip = b.clip;
    p.bound.track_of.assign(b.track_of.begin(), b.track_of.end());
    p.bound.duration = b.duration;
    p.duration = b.duration;
    p.time = 0.f;
    p.speed = speed;
    p.once = once;
}

Srcs Layer::srcs() const {
    Srcs out;
    float w = 1.f;
    if (fading && fade_len > 0.f) w = std::clamp(fade_elapsed / fade_len, 0.f, 1.f);
    if (fading) out.v[out.n++] = {&fading->bound, fading->sample_time(), 1.f - w};
    if (current) out.v[out.n++] = {&current->bound, current->sample_time(), w};
    return out;
}

void Layer::stop() {
    solta_(current);
    solta_(fading);
}

// Each clip runs at its own speed, while the fade itself counts plain `dt`.
void Layer::advance(float dt) {
    if (current) current->time += dt * current->speed;
    if (fading) fading->time += dt * fading->speed;
    fade_elapsed += dt;
    if (fade_elapsed >= fade_len) solta_(fading);
}

// Blends one bone over weighted sources. A source without a track or channel for the bone
// contributes the rest value at its full weight, so the others do not gain influence.
TRS mix(std::span<const TRS> rest, size_t b, std::span<const Source> srcs) {
    const TRS base = b < rest.size() ? rest[b] : TRS{};
    float w = 0.f;
    glm::quat rot = base.r;
    glm::vec3 t(0.f), s(0.f);
    for (const Source& src : srcs) {
        const float k = src.weight;
        if (!(k > 0.f)) continue;
        glm::vec3 st = base.t, ss = base.s;
        glm::quat sr = base.r;
        if (const Track* tr = src.bound ? src.bound->track(b) : nullptr) {
            const Track::Sample smp = tr->sample(src.time);
            if (smp.t) st = *smp.t;
            if (smp.r) sr = *smp.r;
            if (smp.s) ss = *smp.s;
        }
        t += k * st;
        s += k * ss;
        // Folds rotations in one at a time, each by its share of the weight so far. With weights
        // 0.75 and 0.25, the first is taken whole and the second slerps by 0.25 / 1 = 0.25.
        rot = w > 0.f ? glm::slerp(rot, sr, k / (w + k)) : sr;
        w += k;
    }
    if (!(w > 0.f)) return base;
    TRS out;
    // Weight short of 1 is filled from the rest pose: a lone source at 0.25 leaves 0.75 for rest.
    // Sums of 1 or more are divided back to an average.
    if (w < 1.f) {
        out.r = glm::slerp(rot, base.r, 1.f - w);
        out.t = t + (1.f - w) * base.t;
        out.s = s + (1.f - w) * base.s;
    } else {
        out.r = rot;
        out.t = t / w;
        out.s = s / w;
    }
    return out;
}

void pose(const Skeleton& skel, const glm::mat4& model, const Bound* bound, float time,
          std::vector<glm::mat4>& out) {
    const size_t n = std::min(skel.parents.size(), skel.rest.size());
    out.clear();
    out.resize(n);
    for (size_t i = 0; i < n; ++i) {
        TRS x = skel.rest[i];
        if (const Track* tr = bound ? bound->track(i) : nullptr) {
            const Track::Sample smp = tr->sample(time);
            if (smp.t) x.t = *smp.t;
            if (smp.r) x.r = *smp.r;
            if (smp.s) x.s = *smp.s;
        }
        const int32_t p = skel.parents[i];
        // The reference into `out` stays valid because the vector got its full size before the
        // loop. Roots hang from `model`.
        const glm::mat4& parent = (p >= 0 && static_cast<size_t>(p) < i) ? out[p] : model;
        out[i] = parent * x.mat();
    }
}

void pose_mix(const Skeleton& skel, const glm::mat4& model, std::span<const Source> lower,
              std::span<const Source> upper, std::span<const Twist> twists,
              std::vector<glm::mat4>& out) {
    const size_t n = std::min(skel.parents.size(), skel.rest.size());
    out.clear();
    out.resize(n);
    // When one half has no sources it follows the other, so a single layer moves the whole body;
    // with both empty, `mix` returns the rest pose.
    const std::span<const Source> low = lower.empty() ? upper : lower;
    const std::span<const Source> up = upper.empty() ? lower : upper;
    for (size_t i = 0; i < n; ++i) {
        const bool is_low = i < skel.lower.size() && skel.lower[i];
        const TRS x = mix(skel.rest, i, is_low ? low : up);
        const int32_t p = skel.parents[i];
        const glm::mat4& parent = (p >= 0 && static_cast<size_t>(p) < i) ? out[p] : model;
        glm::mat4 world = parent * x.mat();
        for (const Twist& tw : twists) {
            if (tw.bone < 0 || static_cast<size_t>(tw.bone) != i) continue;
            // Moving the bone's origin to zero, rotating and moving back turns the bone in place.
            // The rotation is applied on the left, so its axes are those of the output space, not
            // the bone's own.
            const glm::vec3 pos(world[3]);
            world = glm::translate(glm::mat4(1.f), pos) * glm::mat4_cast(tw.r) *
                    glm::translate(glm::mat4(1.f), -pos) * world;
            // Only the first twist listed for a bone counts.
            break;
        }
        // Stored after the twist, so child bones inherit it.
        out[i] = world;
    }
}

} // namespace qz::anim
