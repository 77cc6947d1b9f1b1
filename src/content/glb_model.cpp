// The glTF-binary model builder: nodes and their rest transforms, materials, the skins the mesh
// nodes use merged into one joint list, triangle, strip and fan primitives into chunks, and the
// animations' channels.
#include "content/glb_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include <glm/gtc/type_ptr.hpp>
#include <glm/mat3x3.hpp>

#include "base/json.h"
#include "base/log.h"
#include "base/sat.h"
#include "base/settings.h"
#include "content/anim.h"
#include "content/glb.h"

namespace qz::glb {

namespace {

const Json& nulo() {
    static const Json n;
    return n;
}

const Json& membro(const Json& o, std::string_view k) {
    const Json* v = json::campo(o, k);
    return v ? *v : nulo();
}

// Element i of the array `lista` of `doc`; null when either is missing or out of range.
const Json& item(const Json& doc, std::string_view lista, std::optional<uint64_t> i) {
    const Json& l = membro(doc, lista);
    if (!i || !l.is_array() || *i >= l.size()) return nulo();
    return l[static_cast<size_t>(*i)];
}

// An array entry as a float: a number within the float range, else `padrao` (an infinity
// would spread through every matrix it enters).
float num(const Json& v, float padrao) {
    return json::numero(v).value_or(padrao);
}

bool finito(const glm::mat4& m) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(m[c][r])) return false;
    return true;
}

// x, y, z, w divided by its length; the identity when that length is zero or not finite.
glm::quat unitario(float x, float y, float z, float w) {
    const double len = std::sqrt(double{x} * x + double{y} * y + double{z} * z + double{w} * w);
    if (!std::isfinite(len) || len <= 0.0) return {1.f, 0.f, 0.f, 0.f};
    return glm::quat(static_cast<float>(w / len), static_cast<float>(x / len),
                     static_cast<float>(y / len), static_cast<float>(z / len));
}

// A vector member of exactly `n` or more numbers; a shorter array or another value gives the
// default (a short array says nothing about which components it meant).
template <size_t N>
std::array<float, N> vetor(const Json& o, std::string_view k, std::array<float, N> padrao,
                           float falta) {
    const Json& v = membro(o, k);
    if (!v.is_array() || v.size() < N) return padrao;
    std::array<float, N> r{};
    for (size_t i = 0; i < N; ++i)
        r[i] = num(v[i], falta);
    return r;
}

glm::mat4 trs(const GlbNode& n) {
    anim::TRS x;
    x.r = n.r;
    x.t = n.t;
    x.s = n.s;
    return x.mat();
}

GlbNode no_de(const Json& j) {
    GlbNode n;
    const Json& m = membro(j, "matrix");
    if (m.is_array() && m.size() == 16) {
        glm::mat4 M;
        for (int i = 0; i < 16; ++i)
            M[i / 4][i % 4] = num(m[static_cast<size_t>(i)], 0.f);
        const anim::TRS x = anim::decompose(M);
        n.r = x.r;
        n.t = x.t;
        n.s = x.s;
        return n;
    }
    const auto t = vetor<3>(j, "translation", {0, 0, 0}, 0.f);
    const auto r = vetor<4>(j, "rotation", {0, 0, 0, 1}, 0.f);
    const auto s = vetor<3>(j, "scale", {1, 1, 1}, 0.f);
    n.t = {t[0], t[1], t[2]};
    n.r = unitario(r[0], r[1], r[2], r[3]);
    n.s = {s[0], s[1], s[2]};
    return n;
}

// Parents from "children" (a later claim wins), then every link that would close a cycle is
// dropped: walking up from each node, the first link back into the walk's own path goes.
std::vector<GlbNode> nos_de(const Json& doc) {
    const Json& lista = membro(doc, "nodes");
    std::vector<GlbNode> nos;
    if (!lista.is_array()) return nos;
    nos.reserve(lista.size());
    for (const Json& j : lista)
        nos.push_back(no_de(j));
    const size_t n = nos.size();
    for (size_t i = 0; i < n; ++i) {
        const Json& filhos = membro(lista[i], "children");
        if (!filhos.is_array()) continue;
        for (const Json& c : filhos)
            if (const auto k = json::natural(c); k && *k < n)
                nos[static_cast<size_t>(*k)].parent = static_cast<uint32_t>(i);
    }
    // 0 unseen, 1 on the current walk, 2 settled.
    std::vector<uint8_t> estado(n, 0);
    std::vector<uint32_t> caminho;
    for (size_t i = 0; i < n; ++i) {
        caminho.clear();
        uint32_t x = static_cast<uint32_t>(i);
        while (estado[x] == 0) {
            estado[x] = 1;
            caminho.push_back(x);
            if (!nos[x].parent) break;
            const uint32_t p = *nos[x].parent;
            if (estado[p] == 1) {
                nos[x].parent.reset();
                break;
            }
            x = p;
        }
        for (uint32_t c : caminho)
            estado[c] = 2;
    }
    return nos;
}

// Node indices with every parent before its children (the links are acyclic by now).
std::vector<uint32_t> ordem_de(const std::vector<GlbNode>& nos) {
    const size_t n = nos.size();
    std::vector<uint32_t> ordem;
    ordem.reserve(n);
    std::vector<uint8_t> feito(n, 0);
    std::vector<uint32_t> pilha;
    for (size_t i = 0; i < n; ++i) {
        uint32_t x = static_cast<uint32_t>(i);
        while (!feito[x]) {
            pilha.push_back(x);
            if (!nos[x].parent || feito[*nos[x].parent]) break;
            x = *nos[x].parent;
        }
        while (!pilha.empty()) {
            const uint32_t y = pilha.back();
            pilha.pop_back();
            if (feito[y]) continue;
            feito[y] = 1;
            ordem.push_back(y);
        }
    }
    return ordem;
}

void mundos(const std::vector<GlbNode>& nos, const std::vector<uint32_t>& ordem,
            std::vector<glm::mat4>& w) {
    w.resize(nos.size());
    for (uint32_t i : ordem) {
        const glm::mat4 L = trs(nos[i]);
        w[i] = nos[i].parent ? w[*nos[i].parent] * L : L;
    }
}

uint16_t milesimos(float f) {
    const float c = std::clamp(std::isfinite(f) ? f : 0.f, 0.f, 4.f);
    return static_cast<uint16_t>(c * 1000.f);
}

std::string chave_tex(std::string_view nome, size_t i) {
    return fmt::format("glb:{}:{}", nome, i);
}

struct Materiais {
    std::vector<scene::MatKey> keys;
    std::vector<std::optional<glm::mat3>> uvs; // per key: its base colour's texture transform
    std::unordered_map<std::string, scene::Img> imgs;
};

// The base colour texture's transform (offset, rotation in radians, scale), applied to a
// texture coordinate as translation x rotation x scale; none without one.
std::optional<glm::mat3> transformada(const Json& m) {
    const Json& t =
        membro(membro(membro(membro(m, "pbrMetallicRoughness"), "baseColorTexture"), "extensions"),
               "KHR_texture_transform");
    if (!t.is_object()) return std::nullopt;
    const auto off = vetor<2>(t, "offset", {0, 0}, 0.f);
    const auto esc = vetor<2>(t, "scale", {1, 1}, 1.f);
    const float r = num(membro(t, "rotation"), 0.f);
    const float c = std::cos(r), sn = std::sin(r);
    // Column-major: u' = c sx u + s sy v + ox, v' = -s sx u + c sy v + oy.
    return glm::mat3(c * esc[0], -sn * esc[0], 0.f, sn * esc[1], c * esc[1], 0.f, off[0], off[1],
                     1.f);
}

// The bytes (offset, length in the binary chunk) of material `m`'s base colour image, through
// textures, images and buffer views.
std::optional<std::pair<uint64_t, uint64_t>> vista(const Json& doc, ByteView bin, const Json& m) {
    const auto t =
        json::natural(membro(membro(m, "pbrMetallicRoughness"), "baseColorTexture"), "index");
    const auto s = json::natural(item(doc, "textures", t), "source");
    const auto v = json::natural(item(doc, "images", s), "bufferView");
    const Json& view = item(doc, "bufferViews", v);
    if (!view.is_object()) return std::nullopt;
    const uint64_t off = json::natural(view, "byteOffset").value_or(0);
    const uint64_t len = json::natural(view, "byteLength").value_or(0);
    uint64_t fim = 0;
    if (__builtin_add_overflow(off, len, &fim) || fim > bin.size()) return std::nullopt;
    return std::pair{off, len};
}

Materiais materiais(const Json& doc, ByteView bin, std::string_view nome, uint32_t lim,
                    float brilho) {
    Materiais r;
    const Json& lista = membro(doc, "materials");
    if (!lista.is_array() || lista.empty()) {
        r.keys.push_back(scene::MatKey{});
        r.uvs.emplace_back();
        return r;
    }
    const float ganho = 1.f + brilho;
    // Materials that show one image share its first material's texture: decoded once, held
    // once.
    std::map<std::pair<uint64_t, uint64_t>, std::optional<std::string>> vistas;
    for (size_t i = 0; i < lista.size(); ++i) {
        const Json& m = lista[i];
        scene::MatKey k;
        auto cor = vetor<3>(membro(m, "pbrMetallicRoughness"), "baseColorFactor", {1, 1, 1}, 1.f);
        if (auto v = vista(doc, bin, m)) {
            auto it = vistas.find(*v);
            if (it == vistas.end()) {
                std::optional<std::string> chave;
                if (auto im = img(
                        bin.subspan(static_cast<size_t>(v->first), static_cast<size_t>(v->second)),
                        lim, nome)) {
                    chave = chave_tex(nome, i);
                    r.imgs.insert_or_assign(*chave, std::move(*im));
                }
                it = vistas.emplace(*v, std::move(chave)).first;
            }
            if (it->second) {
                k.tex = *it->second;
                cor = {1, 1, 1};
            }
        }
        k.rgb = {milesimos(cor[0] * ganho), milesimos(cor[1] * ganho), milesimos(cor[2] * ganho)};
        const std::string* modo = json::texto(m, "alphaMode");
        k.alpha = modo && *modo == "MASK";
        const Json* dois = json::campo(m, "doubleSided");
        k.cull = dois && dois->is_boolean() && dois->get<bool>() ? 1 : 2;
        r.keys.push_back(std::move(k));
        r.uvs.push_back(transformada(m));
    }
    return r;
}

// Skin `i` of the file, none when it is missing or not an object.
std::optional<GlbSkin> pele_de(const Json& doc, ByteView bin, uint64_t i) {
    const Json& s = item(doc, "skins", i);
    if (!s.is_object()) return std::nullopt;
    GlbSkin k;
    if (const Json& j = membro(s, "joints"); j.is_array())
        for (const Json& e : j)
            if (const auto n = json::natural(e)) k.joints.push_back(*n);
    std::optional<Valores> ibm;
    if (const auto a = json::natural(s, "inverseBindMatrices"))
        if (auto v = acc(doc, bin, *a)) ibm = std::move(*v);
    if (ibm) {
        for (size_t i = 0; i + 16 <= ibm->v.size(); i += 16) {
            const glm::mat4 m = glm::make_mat4(ibm->v.data() + i);
            // A non-finite matrix would fill the joint's vertices with NaN.
            k.inv_binds.push_back(finito(m) ? m : glm::mat4(1.f));
        }
    } else {
        k.inv_binds.assign(k.joints.size(), glm::mat4(1.f));
    }
    return k;
}

float fin(float f) {
    return std::isfinite(f) ? f : 0.f;
}

// The skins that mesh nodes use, joined into one joint list in the order the nodes ask for
// them. The first skin keeps its joints as they are; a later one reuses the entry of a joint
// already listed with the same inverse bind and appends the rest. A joint already listed under
// another inverse bind would need two bind poses in one skeleton: that skin does not join.
struct Peles {
    const Json& doc;
    ByteView bin;
    GlbSkin junta;                                                    // the merged joints
    std::map<uint64_t, std::optional<std::vector<uint16_t>>> tabelas; // skin -> its joints' entries
    std::map<uint64_t, size_t> onde;  // joint node -> its first entry
    std::optional<uint64_t> conflito; // joint of the last refused skin
    bool usada = false;               // some skin joined

    // Skin `i`'s joint table into the merged list; none when the skin does not exist (the node
    // is then static) and an empty optional inside when it cannot join.
    Res<const std::optional<std::vector<uint16_t>>*> tabela(uint64_t i) {
        if (auto it = tabelas.find(i); it != tabelas.end()) return &it->second;
        auto k = pele_de(doc, bin, i);
        if (!k) return nullptr;
        std::vector<uint16_t> t;
        t.reserve(k->joints.size());
        const bool primeira = tabelas.empty();
        std::vector<glm::mat4> novas;
        std::vector<uint64_t> novos;
        std::map<uint64_t, size_t> onde_novos;
        for (size_t j = 0; j < k->joints.size(); ++j) {
            const uint64_t no = k->joints[j];
            const glm::mat4 inv = j < k->inv_binds.size() ? k->inv_binds[j] : glm::mat4(1.f);
            if (!primeira) {
                if (auto o = onde.find(no); o != onde.end()) {
                    if (!igual(junta.inv_binds[o->second], inv)) {
                        conflito = no;
                        return &tabelas.emplace(i, std::nullopt).first->second;
                    }
                    t.push_back(static_cast<uint16_t>(o->second));
                    continue;
                }
                if (auto o = onde_novos.find(no); o != onde_novos.end()) {
                    t.push_back(static_cast<uint16_t>(junta.joints.size() + o->second));
                    continue;
                }
            }
            if (junta.joints.size() + novos.size() >= settings::glb_max_nos)
                return err("nos demais");
            onde_novos.try_emplace(no, novos.size());
            t.push_back(static_cast<uint16_t>(junta.joints.size() + novos.size()));
            novos.push_back(no);
            novas.push_back(inv);
        }
        usada = true;
        for (size_t n = 0; n < novos.size(); ++n) {
            onde.try_emplace(novos[n], junta.joints.size());
            junta.joints.push_back(novos[n]);
            junta.inv_binds.push_back(novas[n]);
        }
        return &tabelas.emplace(i, std::move(t)).first->second;
    }

    static bool igual(const glm::mat4& a, const glm::mat4& b) {
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                if (std::abs(a[c][r] - b[c][r]) > 1e-4f * std::max(1.f, std::abs(a[c][r])))
                    return false;
        return true;
    }
};

// A strip (mode 5) or fan (mode 6) as a triangle list, in the winding the format gives each
// triangle; the triangles that repeat an index (a strip's joins) are left out.
std::vector<uint32_t> lista_de(const std::vector<uint32_t>& v, uint64_t modo) {
    std::vector<uint32_t> r;
    if (v.size() < 3) return r;
    r.reserve(3 * (v.size() - 2));
    for (size_t i = 0; i + 2 < v.size(); ++i) {
        uint32_t a, b, c;
        if (modo == 5) {
            a = v[i];
            b = v[i + 1 + i % 2];
            c = v[i + 2 - i % 2];
        } else {
            a = v[i + 1];
            b = v[i + 2];
            c = v[0];
        }
        if (a != b && b != c && a != c) r.insert(r.end(), {a, b, c});
    }
    return r;
}

struct Construcao {
    const Json& doc;
    ByteView bin;
    const Materiais& mats;
    const GlbSkin& skin; // the merged joints so far
    Glb& g;
    std::string_view nome;
    std::set<uint64_t> modos; // of the primitives skipped: points, lines and unknown modes
    bool tem_box = false;
    uint64_t vertices = 0, indices = 0; // read so far, against the model's caps
    uint64_t floats = 0;                // every mesh accessor's, read so far

    // Accessor `i`, counted as read whether it is kept or not: many nodes may share one big
    // mesh, so the file's size alone does not bound the work.
    Res<Valores> le(uint64_t i) {
        auto v = acc(doc, bin, i);
        if (v && (floats += v->v.size()) > settings::glb_max_floats)
            return err("{}: malha grande demais", nome);
        return v;
    }

    // An attribute of `comps` floats per vertex with at least `nv` elements, else absent.
    Res<std::optional<Valores>> atributo(const Json& attrs, std::string_view k, uint32_t comps,
                                         size_t nv) {
        const auto i = json::natural(attrs, k);
        if (!i) return std::nullopt;
        auto v = le(*i);
        if (!v) {
            if (floats > settings::glb_max_floats) return err(std::move(v.error()));
            return std::nullopt;
        }
        if (v->comps != comps || v->v.size() < nv * comps) return std::nullopt;
        return std::optional<Valores>(std::move(*v));
    }

    void alarga(const glm::vec3& p) {
        if (!tem_box) {
            g.min = g.max = p;
            tem_box = true;
            return;
        }
        g.min = glm::min(g.min, p);
        g.max = glm::max(g.max, p);
    }

    // `pele`: the node's skin joint -> merged joint entry, for a skinned node.
    Res<void> primitiva(const Json& pr, const glm::mat4& M, const std::vector<uint16_t>* pele) {
        const bool skinned = pele != nullptr;
        const uint64_t modo = json::natural(pr, "mode").value_or(4);
        if (modo < 4 || modo > 6) {
            modos.insert(modo);
            return {};
        }
        const Json& attrs = membro(pr, "attributes");
        const auto ip = json::natural(attrs, "POSITION");
        if (!ip) return {};
        auto pos = le(*ip);
        if (!pos) return err(std::move(pos.error()));
        // Counted as read, kept or not: many nodes may share one big mesh.
        vertices += pos->v.size() / 3;
        if (vertices > settings::glb_max_vertices) return err("{}: malha grande demais", nome);
        if (pos->comps != 3 || pos->v.size() < 3) return {};
        const size_t nv = pos->v.size() / 3;
        auto nrm_ = atributo(attrs, "NORMAL", 3, nv);
        if (!nrm_) return err(std::move(nrm_.error()));
        auto uv_ = atributo(attrs, "TEXCOORD_0", 2, nv);
        if (!uv_) return err(std::move(uv_.error()));
        const std::optional<Valores>& nrm = *nrm_;
        const std::optional<Valores>& uv = *uv_;
        std::optional<Valores> jn, pw;
        if (skinned) {
            auto j = atributo(attrs, "JOINTS_0", 4, nv);
            if (!j) return err(std::move(j.error()));
            auto w = atributo(attrs, "WEIGHTS_0", 4, nv);
            if (!w) return err(std::move(w.error()));
            jn = std::move(*j);
            pw = std::move(*w);
        }
        std::vector<uint32_t> bruto;
        if (const auto ii = json::natural(pr, "indices")) {
            auto idx = le(*ii);
            if (!idx) return err(std::move(idx.error()));
            indices += idx->v.size();
            if (indices > settings::glb_max_indices) return err("{}: malha grande demais", nome);
            bruto.reserve(idx->v.size());
            for (float f : idx->v)
                bruto.push_back(sat_u32(f));
        } else {
            bruto.resize(nv);
            for (size_t i = 0; i < nv; ++i)
                bruto[i] = static_cast<uint32_t>(i);
        }
        if (modo != 4) bruto = lista_de(bruto, modo);
        // A triangle with one index past the vertices goes whole: dropping only that index
        // would stitch the following ones into triangles the file does not have.
        qzm::Vetor<uint32_t> idx;
        idx.reserve(bruto.size());
        for (size_t t = 0; t + 3 <= bruto.size(); t += 3)
            if (bruto[t] < nv && bruto[t + 1] < nv && bruto[t + 2] < nv)
                idx.insert(idx.end(), {bruto[t], bruto[t + 1], bruto[t + 2]});
        if (idx.empty()) return {};

        uint32_t mat = 0;
        if (const auto m = json::natural(pr, "material"); m && *m < mats.keys.size())
            mat = static_cast<uint32_t>(*m);
        const std::optional<glm::mat3>& uvt = mats.uvs[mat];

        const size_t nj = skinned ? pele->size() : 0;
        const float teto = nj < 2 ? 0.f : static_cast<float>(nj - 1);
        const glm::mat3 N(M);
        qzm::Part p;
        p.pos.resize(nv);
        p.nrm.emplace(nv);
        p.uv.emplace(nv);
        const bool pesos = skinned && jn && pw;
        if (pesos) {
            p.joints.emplace(nv);
            p.weights.emplace(nv);
        }
        for (size_t i = 0; i < nv; ++i) {
            const float* v = pos->v.data() + 3 * i;
            const glm::vec3 x = glm::vec3(M * glm::vec4(fin(v[0]), fin(v[1]), fin(v[2]), 1.f));
            p.pos[i] = glm::vec3(fin(x.x), fin(x.y), fin(x.z));
            alarga(p.pos[i]);
            glm::vec3 n(0.f, 1.f, 0.f);
            if (nrm) {
                const float* a = nrm->v.data() + 3 * i;
                n = N * glm::vec3(fin(a[0]), fin(a[1]), fin(a[2]));
                const float l = glm::length(n);
                n = std::isfinite(l) && l > 0.f ? n / l : glm::vec3(0.f);
            }
            (*p.nrm)[i] = n;
            glm::vec2 t(0.f);
            if (uv) {
                t = glm::vec2(fin(uv->v[2 * i]), fin(uv->v[2 * i + 1]));
                if (uvt) {
                    const glm::vec3 u = *uvt * glm::vec3(t, 1.f);
                    t = glm::vec2(fin(u.x), fin(u.y));
                }
            }
            (*p.uv)[i] = t;
            if (pesos) {
                glm::u16vec4 j(0);
                glm::vec4 w(0.f);
                double soma = 0;
                for (int s = 0; s < 4; ++s) {
                    const float jf = jn->v[4 * i + static_cast<size_t>(s)];
                    j[s] = nj == 0 ? 0 : (*pele)[std::min(sat_u32(jf), sat_u32(teto))];
                    const float wf = pw->v[4 * i + static_cast<size_t>(s)];
                    w[s] = std::isfinite(wf) ? wf : 0.f;
                    soma += w[s];
                }
                // Negative weights can leave a tiny positive sum that blows a quotient past the
                // float range: such a vertex is as unweighted as one whose sum is not positive.
                bool ok = soma > 0;
                glm::vec4 q(1.f, 0.f, 0.f, 0.f);
                for (int s = 0; ok && s < 4; ++s) {
                    const double x = w[s] / soma;
                    ok = std::abs(x) <= std::numeric_limits<float>::max();
                    q[s] = static_cast<float>(x);
                }
                w = ok ? q : glm::vec4(1.f, 0.f, 0.f, 0.f);
                (*p.joints)[i] = j;
                (*p.weights)[i] = w;
            }
        }

        const size_t juntas = skin.joints.size();
        if ((skinned && juntas > chara::max_ossos) || nv > 65535) {
            // The renderer skins at most max_ossos bones per draw and indexes 16 bits: the
            // builder cuts the triangles into chunks whose palettes and vertices fit, each slot
            // still naming a joint.
            p.idx = std::move(idx);
            chara::Build b;
            b.add(p, chara::Remap::identidade());
            for (chara::Chunk& c : b.chunks) {
                c.batch = mat;
                g.model.chunks.push_back(std::move(c));
            }
            return {};
        }
        chara::Chunk c;
        c.batch = mat;
        c.indices.assign(idx.begin(), idx.end());
        c.vertices.reserve(nv * chara::floats_vertice);
        for (size_t i = 0; i < nv; ++i) {
            const glm::vec3& x = p.pos[i];
            const glm::vec3& n = (*p.nrm)[i];
            const glm::vec2& t = (*p.uv)[i];
            glm::vec4 j(0.f), w(1.f, 0.f, 0.f, 0.f);
            if (pesos) {
                j = glm::vec4((*p.joints)[i]);
                w = (*p.weights)[i];
            }
            c.vertices.insert(c.vertices.end(), {x.x, x.y, x.z, n.x, n.y, n.z, t.x, t.y, j[0], j[1],
                                                 j[2], j[3], w[0], w[1], w[2], w[3]});
        }
        const size_t nb = skinned ? std::max<size_t>(juntas, 1) : 1;
        for (size_t b = 0; b < nb; ++b)
            c.bones.push_back(static_cast<uint16_t>(b));
        g.model.chunks.push_back(std::move(c));
        return {};
    }
};

// CUBICSPLINE output as (in-tangent, value, out-tangent) groups: part `k` of each (0 the
// in-tangents, 1 the values, 2 the out-tangents); an incomplete last group is dropped.
std::vector<float> terco(const std::vector<float>& v, uint32_t c, uint32_t k) {
    std::vector<float> r;
    if (c == 0) return r;
    const size_t grupo = size_t{3} * c;
    r.reserve(v.size() / 3);
    for (size_t i = 0; i + grupo <= v.size(); i += grupo)
        r.insert(r.end(), v.begin() + static_cast<ptrdiff_t>(i + k * c),
                 v.begin() + static_cast<ptrdiff_t>(i + (k + 1) * c));
    return r;
}

// Keys stop at the first time that is not finite or goes back (the sampler searches them in
// order); values that are not finite take the path's neutral value, rotations unit length.
void limpa(GlbChannel& c) {
    size_t k = 0;
    while (k < c.times.size() && std::isfinite(c.times[k]) &&
           (k == 0 || c.times[k] >= c.times[k - 1]))
        ++k;
    c.times.resize(k);
    if (c.path == Caminho::rotacao) {
        for (size_t i = 0; i + 4 <= c.values.size(); i += 4) {
            const glm::quat q =
                unitario(c.values[i], c.values[i + 1], c.values[i + 2], c.values[i + 3]);
            c.values[i] = q.x;
            c.values[i + 1] = q.y;
            c.values[i + 2] = q.z;
            c.values[i + 3] = q.w;
        }
    } else {
        const float neutro = c.path == Caminho::escala ? 1.f : 0.f;
        for (float& f : c.values)
            if (!std::isfinite(f)) f = neutro;
    }
    for (auto* t : {&c.entrada, &c.saida})
        for (float& f : *t)
            if (!std::isfinite(f)) f = 0.f;
}

std::vector<GlbAnim> animacoes(const Json& doc, ByteView bin) {
    std::vector<GlbAnim> r;
    const Json& lista = membro(doc, "animations");
    if (!lista.is_array()) return r;
    uint64_t lidos = 0; // key floats kept, against the model's cap
    for (const Json& a : lista) {
        GlbAnim an;
        if (const std::string* n = json::texto(a, "name")) an.name = *n;
        const Json& samplers = membro(a, "samplers");
        const Json& channels = membro(a, "channels");
        const size_t ns = samplers.is_array() ? samplers.size() : 0;
        if (channels.is_array())
            for (const Json& ch : channels) {
                const Json& alvo = membro(ch, "target");
                const auto no = json::natural(alvo, "node");
                const std::string* path = json::texto(alvo, "path");
                const auto si = json::natural(ch, "sampler");
                if (!no || !path || !si || *si >= ns) continue;
                GlbChannel c;
                c.node = *no;
                if (*path == "translation")
                    c.path = Caminho::translacao;
                else if (*path == "rotation")
                    c.path = Caminho::rotacao;
                else if (*path == "scale")
                    c.path = Caminho::escala;
                else
                    continue;
                const Json& s = samplers[static_cast<size_t>(*si)];
                const auto in = json::natural(s, "input"), out = json::natural(s, "output");
                if (!in || !out || lidos > settings::glb_max_chaves) continue;
                auto ti = acc(doc, bin, *in);
                auto vo = acc(doc, bin, *out);
                if (!ti || !vo) continue;
                lidos += ti->v.size() + vo->v.size();
                if (lidos > settings::glb_max_chaves) continue;
                c.times = std::move(ti->v);
                const std::string* interp = json::texto(s, "interpolation");
                if (interp && *interp == "CUBICSPLINE") {
                    c.interp = Interp::cubica;
                    c.entrada = terco(vo->v, vo->comps, 0);
                    c.values = terco(vo->v, vo->comps, 1);
                    c.saida = terco(vo->v, vo->comps, 2);
                } else {
                    if (interp && *interp == "STEP") c.interp = Interp::degrau;
                    c.values = std::move(vo->v);
                }
                limpa(c);
                if (!c.times.empty()) an.duration = std::max(an.duration, c.times.back());
                an.channels.push_back(std::move(c));
            }
        r.push_back(std::move(an));
    }
    return r;
}

} // namespace

namespace {

// Extensions this reader honours: quantized attributes are plain normalized or integer
// accessors, and the base colour's texture transform is applied to the coordinates.
bool tratada(std::string_view e) {
    return e == "KHR_mesh_quantization" || e == "KHR_texture_transform";
}

std::string lista_de_modos(const std::set<uint64_t>& m) {
    std::string r;
    for (uint64_t x : m)
        r += fmt::format("{}{}", r.empty() ? "" : ", ", x);
    return r;
}

} // namespace

Res<Glb> carrega(ByteView file, std::string_view nome, uint32_t max_tex, float brilho) {
    auto a = abre(file);
    if (!a) return err(std::move(a.error()));
    const Json& doc = a->doc;
    if (!std::isfinite(brilho) || brilho < 0.f) brilho = 0.f;
    const std::string arq = visivel(nome);

    // glTF 1.0 lays its document out otherwise (objects by name): read as 2.0 it would only
    // look like a file without meshes.
    const std::string* ver = json::texto(membro(doc, "asset"), "version");
    if (a->versao == 1 || (ver && ver->starts_with("1")))
        return err("glb {}: versao 1 nao suportada", arq);
    if (const Json& l = membro(doc, "extensionsRequired"); l.is_array())
        for (const Json& e : l)
            if (e.is_string() && !tratada(e.get_ref<const std::string&>()))
                return err("glb {}: extensao obrigatoria nao suportada: {}", arq,
                           visivel(e.get_ref<const std::string&>()));
    if (const Json& l = membro(doc, "extensionsUsed"); l.is_array()) {
        std::string ignoradas;
        for (const Json& e : l)
            if (e.is_string() && !tratada(e.get_ref<const std::string&>()))
                ignoradas += fmt::format("{}{}", ignoradas.empty() ? "" : ", ",
                                         visivel(e.get_ref<const std::string&>()));
        if (!ignoradas.empty()) log("glb {}: extensao ignorada: {}", arq, ignoradas);
    }

    if (const Json& l = membro(doc, "nodes"); l.is_array() && l.size() > settings::glb_max_nos)
        return err("{}: nos demais", nome);
    if (const Json& l = membro(doc, "materials");
        l.is_array() && l.size() > settings::glb_max_materiais)
        return err("{}: materiais demais", nome);

    Glb g;
    std::vector<GlbNode> nos = nos_de(doc);
    const std::vector<uint32_t> ordem = ordem_de(nos);
    std::vector<glm::mat4> repouso;
    mundos(nos, ordem, repouso);

    Materiais mats = materiais(doc, a->bin, nome, max_tex, brilho);
    Peles peles{doc, a->bin, {}, {}, {}, {}, false};

    Construcao c{doc, a->bin, mats, peles.junta, g, nome, {}};
    const Json& lista = membro(doc, "nodes");
    std::set<uint64_t> avisadas; // refused skins already logged
    for (size_t i = 0; i < nos.size(); ++i) {
        const Json& no = lista[i];
        const auto m = json::natural(no, "mesh");
        if (!m) continue;
        const std::vector<uint16_t>* pele = nullptr;
        if (const auto s = json::natural(no, "skin")) {
            auto t = peles.tabela(*s);
            if (!t) return err("{}: nos demais", nome);
            if (*t && !**t) {
                // One line per skin: the other nodes on it are refused as quietly.
                if (avisadas.insert(*s).second)
                    log("glb {}: no {} recusado: a pele {} nao se junta as outras (junta {} em "
                        "duas arvores)",
                        arq, i, *s, peles.conflito.value_or(0));
                continue;
            }
            if (*t) pele = &***t;
        }
        const glm::mat4 M = pele ? glm::mat4(1.f) : repouso[i];
        const Json& prims = membro(item(doc, "meshes", m), "primitives");
        if (!prims.is_array()) continue;
        for (const Json& pr : prims)
            if (auto r = c.primitiva(pr, M, pele); !r) return err(std::move(r.error()));
    }
    if (!c.modos.empty())
        log("glb {}: primitivas de pontos ou linhas ignoradas (modo {})", arq,
            lista_de_modos(c.modos));
    if (g.model.chunks.empty()) return err("{}: sem malha", nome);

    (void)g.model.skeleton.add("obj", -1, glm::mat4(1.f), glm::mat4(1.f));
    g.model.batches = std::move(mats.keys);
    g.model.images = std::move(mats.imgs);
    g.animations = animacoes(doc, a->bin);
    std::optional<GlbSkin> skin;
    if (peles.usada)
        skin = std::move(peles.junta);
    else
        skin = pele_de(doc, a->bin, 0);
    if (skin) {
        if (skin->joints.size() > settings::glb_max_nos) return err("{}: nos demais", nome);
        skin->nodes = std::move(nos);
        skin->ordem = ordem;
        g.skin = std::move(skin);
    }
    return g;
}

} // namespace qz::glb
