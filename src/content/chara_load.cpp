// Character model assembly: catalog parts fetched as compressed models, merged into one
// skeleton and one chunked mesh, head-worn items fixed to their bones, an optional glTF-binary
// body laid over it, and the team textures.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "base/json.h"
#include "base/log.h"
#include "base/sat.h"
#include "base/settings.h"
#include "content/anim.h"
#include "content/chara.h"
#include "content/glb.h"
#include "content/imagem.h"
#include "store/asset.h"

namespace qz::chara {

namespace {

// make_mat4 reads the 16 floats column by column, so the model files' matrices have to be stored
// in column order too.
glm::mat4 mat(const qzm::M16& m) {
    return glm::make_mat4(m.data());
}

// One infinite or NaN entry spreads to every vertex the matrix touches, so load and le_corpo ask
// this before they use a computed or file-given matrix.
bool finita(const glm::mat4& m) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(m[c][r])) return false;
    return true;
}

std::string minusculas(std::string_view s) {
    std::string r(s);
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 can have.
    std::ranges::transform(r, r.begin(),
                           [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return r;
}

bool iguais_sem_caixa(std::string_view a, std::string_view b) {
    return minusculas(a) == minusculas(b);
}

// Calls are nested freely, as in membro(membro(o, "a"), "b"), with only the last result tested, so
// a missing step has to travel on as null.
const Json* membro(const Json* o, std::string_view k) {
    return json::campo(o, k);
}

std::optional<std::string> texto(const Json* v) {
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

// A member that is an integer from 0 up (floats never count).
std::optional<uint64_t> natural(const Json* v) {
    return v ? json::natural(*v) : std::nullopt;
}

// A part id as the overrides name it: a number in decimal digits, a text unchanged.
std::optional<std::string> id_texto(const Json* v) {
    if (!v) return std::nullopt;
    if (v->is_string()) return v->get<std::string>();
    // Ids are compared as text, so a catalog id of 7 and an override "7:red" both come down to
    // "7".
    if (v->is_number()) return v->dump();
    return std::nullopt;
}

void poe(Equip& e, std::string_view nome, Json v) {
    // Replaces the value of the first entry with that name and keeps its place; only a new name is
    // appended, so a slot is not doubled.
    for (auto& [k, val] : e)
        if (k == nome) {
            val = std::move(v);
            return;
        }
    e.emplace_back(std::string(nome), std::move(v));
}

// What one character wears and how each of its parts picks its file set.
struct Traje {
    const Catalog& cat;
    Equip eq;
    std::vector<std::pair<std::string, std::string>> cores; // part id -> "red" / "blue"
    std::string pele;                                       // the team's skin
    bool fem = false;

    const Json* peca(std::string_view s) const {
        const Json* v = slot(eq, s);
        return v ? cat.part(*v) : nullptr;
    }
    std::string skin(const Json& part) const {
        // The first colour entry for this part id wins. A part without a usable id, or without an
        // entry, takes the team's skin.
        if (const auto id = id_texto(membro(&part, "id")))
            for (const auto& [k, c] : cores)
                if (k == *id) return c;
        return pele;
    }
    // The part's file for a level of detail: its file set by skin (female sets first), then
    // the level's file, falling back to "1" and "0".
    std::optional<std::string> arquivo(const Json* part, std::string_view lod) const {
        const Json* files = membro(part, "files");
        if (!files) return std::nullopt;
        const std::string s = skin(*part);
        const Json* set = nullptr;
        std::vector<std::string> chaves;
        if (fem) chaves.push_back(s + "F");
        // For a female character in blue the order tried is "blueF", "blue", "blue", "red"; the
        // repeat is harmless. The first set that is an object is final: if it holds no file for
        // the level, the other sets are not searched.
        chaves.insert(chaves.end(), {s, "blue", "red"});
        for (const std::string& k : chaves)
            if (const Json* m = membro(files, k); m && m->is_object()) {
                set = m;
                break;
            }
        if (!set) return std::nullopt;
        // A request for level "2" tries "2", "1", "0". The result may thus be a file of another
        // level, and callers that ask for "1" only learn whether the part has a usable file.
        for (std::string_view k : {lod, std::string_view("1"), std::string_view("0")})
            if (auto t = texto(membro(set, k))) return t;
        return std::nullopt;
    }
    // A per-skin member of a part ("headType", "facegearShow" ...).
    const Json* por_skin(const Json* part, std::string_view k) const {
        // Looks under the exact skin only. Unlike arquivo it has no female variant and no fallback
        // to the other colour, so callers must cope with null.
        return part ? membro(membro(part, k), skin(*part)) : nullptr;
    }
};

// The position of a name here is its index in load's mostra flags, so both arrays must keep the
// same length.
constexpr std::array<const char*, 4> mostrados = {"Hair", "Head", "Facegear", "Beret"};
constexpr std::array<std::pair<const char*, const char*>, 6> anexos = {{
    {"Hair", "Bone_HeadGearAttach"},
    {"Head", "Bone_HeadGearAttach"},
    {"Beret", "Bone_HeadGearAttach"},
    {"Facegear", "Bone_FaceGearAttach"},
    {"Holster", "Bone_HolsterAttach"},
    {"Belt", "Bone_BeltAttach"},
}};

bool fora_da_malha(const qzm::Part& p) {
    if (p.collision) return true;
    return minusculas(p.name).find("teamband") != std::string::npos ||
           (p.tex && minusculas(*p.tex).find("teamband") != std::string::npos);
}

// The attachment offset [x, y, z, scale] of a head-worn part for the character's mask.
std::optional<glm::mat4> deslocamento(const Traje& t, const Json& part, const std::string& mask) {
    // A missing or short array means no offset and gives the identity, while a matrix that is not
    // finite gives none, which makes load leave the item out.
    const Json* v = membro(t.por_skin(&part, "transform"), mask);
    if (!v || !v->is_array() || v->size() <= 3) return glm::mat4(1.0f);
    auto n = [&](size_t i) { return (*v)[i].is_number() ? (*v)[i].get<double>() : 0.0; };
    // The scale acts on the vertex first and the translation after it, so the offset itself is not
    // scaled: [0, 1, 0, 2] takes (1, 0, 0) to (2, 1, 0).
    const glm::mat4 T = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(n(0), n(1), n(2))),
                                   glm::vec3(static_cast<float>(n(3))));
    if (!finita(T)) return std::nullopt;
    return T;
}

} // namespace

const Json* Catalog::personagem(int64_t id) const {
    const Json* cs = membro(&doc, "charas");
    if (!cs || !cs->is_array()) return nullptr;
    for (const Json& e : *cs) {
        const Json* i = membro(&e, "id");
        if (!i || !i->is_number_integer()) continue;
        // An unsigned id is compared as unsigned because one above the signed range would wrap
        // when read as int64_t: 18446744073709551615 would come out as -1 and match a request for
        // -1.
        if (i->is_number_unsigned() ? (id >= 0 && i->get<uint64_t>() == static_cast<uint64_t>(id))
                                    : i->get<int64_t>() == id)
            return &e;
    }
    return nullptr;
}

std::optional<bool> CharaData::rig_fem() const {
    // Decides from the skeleton's measures and not from the catalog's "female" flag: a length of
    // 0.10 gives true, 0.13 gives false, and a skeleton without this bone gives no answer.
    const auto b = skeleton.find("R_UpperArm");
    if (!b) return std::nullopt;
    return glm::length(skeleton.rest[static_cast<size_t>(*b)].t) < 0.12f;
}

// Merges the models' bones by name. The first model lays the base and supplies the anchors; each
// model then gets a table from its own bone numbers to merged ones, in the order of modelos. With
// 40 bones merged and "Hips" at 0, a model listing "Hips" and an unknown "Tail" gets the table [0,
// 40].
Res<Esqueleto> esqueleto(std::span<const qzm::Qzm> modelos) {
    Esqueleto e;
    anim::Skeleton& s = e.skel;
    constexpr size_t max_bones = size_t{1} << 16; // palettes and remaps hold 16-bit bone numbers
    auto cabe = [&] { return s.size() < max_bones; };
    if (modelos.empty()) return e;
    // The first model's parent numbers can be used as they are, because its bones enter an empty
    // skeleton in their own order.
    for (const qzm::QzmBone& b : modelos[0].bones) {
        if (!cabe()) return err("esqueleto: ossos demais");
        auto r = s.add(b.name, b.parent, mat(b.local), b.inv ? mat(*b.inv) : glm::mat4(1.0f));
        if (!r) return err(std::move(r.error()));
    }
    for (const qzm::Qzm& m : modelos) {
        std::vector<uint16_t>& tab = e.remap.emplace_back();
        tab.reserve(m.bones.size());
        for (const qzm::QzmBone& b : m.bones) {
            // A bone that is already present keeps the rest pose and inverse bind of the model
            // that brought it first, so the order of the files matters.
            if (auto i = s.find(b.name)) {
                tab.push_back(static_cast<uint16_t>(*i));
                continue;
            }
            // The parent number counts within this model, so it is translated through the parent's
            // name. It stays -1, a bone without parent, when that name is not in the skeleton yet;
            // parents therefore have to come before their children.
            int32_t pai = -1;
            if (b.parent >= 0 && static_cast<size_t>(b.parent) < m.bones.size())
                pai = s.find(m.bones[static_cast<size_t>(b.parent)].name).value_or(-1);
            if (!cabe()) return err("esqueleto: ossos demais");
            auto r = s.add(b.name, pai, mat(b.local), b.inv ? mat(*b.inv) : glm::mat4(1.0f));
            if (!r) return err(std::move(r.error()));
            tab.push_back(static_cast<uint16_t>(*r));
        }
    }
    const std::vector<uint16_t>& primeiro = e.remap[0];
    for (const qzm::QzmBoneRef& r : modelos[0].refs) {
        int32_t osso = -1;
        // The bone name takes precedence over the number. A number goes through the first model's
        // table, and one past its end lands on bone 0; a reference with neither is skipped.
        if (auto i = r.bone_name ? s.find(*r.bone_name) : std::nullopt)
            osso = *i;
        else if (r.bone)
            osso = *r.bone < primeiro.size() ? primeiro[static_cast<size_t>(*r.bone)] : 0;
        else
            continue;
        s.anchors[r.name] = {osso, r.offset ? mat(*r.offset) : glm::mat4(1.0f)};
    }
    return e;
}

// Finds an image for each batch, preferring the team's colour variant, and rewrites the batch's
// texture name to the one that loaded, so that batch and image map share a key. If no candidate
// loads, the batch keeps its name and the map has no entry for it.
std::unordered_map<std::string, scene::Img> textures(asset::Assets& a,
                                                     std::vector<scene::MatKey>& batches,
                                                     std::string_view skin, uint32_t max_tex) {
    const std::string tam = std::to_string(max_tex);
    std::string cor(skin);
    std::ranges::transform(cor, cor.begin(),
                           [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    std::unordered_map<std::string, scene::Img> imgs;
    std::vector<std::string> falhas; // candidates that failed in this call: not asked again
    for (scene::MatKey& k : batches) {
        if (!k.tex) continue;
        const std::string& n = *k.tex;
        std::vector<std::string> cands;
        // For skin "blue", "a/coat_RED.q8i" yields the candidate "a/coat_BLUE.q8i". The search for
        // '/' after the last underscore keeps "my_dir/face.q8i" from being cut inside its folder
        // name.
        const size_t u = n.rfind('_');
        if (u != std::string::npos && minusculas(n).ends_with(".q8i") &&
            n.find('/', u) == std::string::npos) {
            std::string v = fmt::format("{}_{}.q8i", n.substr(0, u), cor);
            // A name that already carries the team's colour, in whatever case, is not listed
            // twice.
            if (!iguais_sem_caixa(v, n)) cands.push_back(std::move(v));
        }
        cands.push_back(n);
        for (const std::string& c : cands) {
            if (imgs.contains(c)) {
                // n refers to this same string, so it must not be read after the assignment; the
                // loop ends here.
                k.tex = c;
                break;
            }
            if (std::ranges::find(falhas, c) != falhas.end()) continue;
            auto b = a.get("tex", {{"path", c}, {"s", tam}});
            // When the request with a size fails, the texture is asked for once more without one.
            if (!b) b = a.get("tex", {{"path", c}});
            auto img = b ? imagem::decode(*b, {.nome = c}) : Res<scene::Img>(err(b.error()));
            if (!img) {
                falhas.push_back(c);
                continue;
            }
            imgs.emplace(c, std::move(*img));
            k.tex = c;
            break;
        }
    }
    return imgs;
}

namespace {

// The glTF body as read, before anything of the character is touched.
struct Corpo {
    std::vector<qzm::Part> parts;
    std::vector<uint16_t> juntas; // joint -> skeleton bone
    // Parallel to juntas: entry k is the inverse bind matrix of joint k, and le_corpo refuses a
    // file where the counts differ.
    std::vector<glm::mat4> inversas;
    std::unordered_map<std::string, scene::Img> imgs;
};

bool nome_cabe(const Json& node, std::string_view lod) {
    const Json* n = membro(&node, "name");
    // Level "0" takes only nodes whose name ends in "_fp"; the other levels take the rest, unnamed
    // nodes included.
    const bool fp = n && n->is_string() && n->get_ref<const std::string&>().size() >= 3 &&
                    n->get_ref<const std::string&>().ends_with("_fp");
    return lod == "0" ? fp : !fp;
}

const Json* item(const Json& doc, std::string_view lista, std::optional<uint64_t> i) {
    const Json* l = membro(&doc, lista);
    // The index comes from the file, so it is checked against the list before use; a missing
    // index, list or entry gives null.
    if (!i || !l || !l->is_array() || *i >= l->size()) return nullptr;
    return &(*l)[static_cast<size_t>(*i)];
}

// Reads the first node that has a mesh and a skin and suits the level. It only reads the skeleton
// and returns everything in a Corpo, so an error at any step leaves the character as it was.
Res<Corpo> le_corpo(const glb::Arquivo& g, std::string_view path, const anim::Skeleton& skel,
                    std::string_view lod, uint32_t max_tex) {
    const Json& doc = g.doc;
    const Json* nodes = membro(&doc, "nodes");
    if (!nodes || !nodes->is_array()) return err("sem nodes");
    if (nodes->size() > settings::glb_max_nos) return err("nos demais");
    if (const Json* m = membro(&doc, "materials");
        m && m->is_array() && m->size() > settings::glb_max_materiais)
        return err("materiais demais");
    const Json* no = nullptr;
    for (const Json& n : *nodes)
        if (natural(membro(&n, "mesh")) && natural(membro(&n, "skin")) && nome_cabe(n, lod)) {
            no = &n;
            break;
        }
    if (!no) return err("sem malha skinada");
    const Json* skin = item(doc, "skins", natural(membro(no, "skin")));
    const Json* joints = membro(skin, "joints");
    if (!joints || !joints->is_array()) return err("skin sem joints");
    if (joints->size() > settings::glb_max_nos) return err("nos demais");
    Corpo c;
    // Joints are tied to bones by node name. The body cannot add bones, so a single joint whose
    // name the skeleton lacks refuses the whole file.
    for (const Json& j : *joints) {
        const Json* n = item(doc, "nodes", natural(&j));
        const auto nome = texto(membro(n, "name"));
        const auto b = nome ? skel.find(*nome) : std::nullopt;
        if (!b) return err("osso do glb fora do esqueleto");
        c.juntas.push_back(static_cast<uint16_t>(*b));
    }
    const auto ibm = natural(membro(skin, "inverseBindMatrices"));
    if (!ibm) return err("sem inverseBindMatrices");
    auto inv = glb::acc(doc, g.bin, *ibm);
    if (!inv) return err(std::move(inv.error()));
    // A matrix is 16 floats, so two joints need exactly 32; this keeps the reads at 16 * k below
    // inside the array.
    if (c.juntas.empty() || inv->v.size() % 16 != 0 || inv->v.size() / 16 != c.juntas.size())
        return err("inversas != juntas");
    for (size_t k = 0; k < c.juntas.size(); ++k) {
        c.inversas.push_back(glm::make_mat4(inv->v.data() + 16 * k));
        // It would replace the bone's own and fill every vertex it skins with NaN.
        if (!finita(c.inversas.back())) return err("inversas nao finitas");
    }

    const Json* mesh = item(doc, "meshes", natural(membro(no, "mesh")));
    const Json* prims = membro(mesh, "primitives");
    if (!prims || !prims->is_array()) return err("sem primitives");
    if (prims->empty()) return err("malha vazia");
    // What the primitives read, against the model loader's caps: many primitives may name one
    // big accessor, so the file's size alone does not bound the memory they take.
    uint64_t vertices = 0, indices = 0, floats = 0;
    // The sum runs over all primitives and also counts index values. An accessor is added after it
    // was decoded, so the one that crosses the cap is still built before the error drops it.
    const auto le = [&](uint64_t i) -> Res<glb::Valores> {
        auto v = glb::acc(doc, g.bin, i);
        if (v && (floats += v->v.size()) > settings::glb_max_floats)
            return err("malha grande demais");
        return v;
    };
    for (const Json& pr : *prims) {
        const Json* attrs = membro(&pr, "attributes");
        std::array<glb::Valores, 5> at;
        constexpr std::array<const char*, 5> nomes = {"POSITION", "NORMAL", "TEXCOORD_0",
                                                      "JOINTS_0", "WEIGHTS_0"};
        for (size_t i = 0; i < nomes.size(); ++i) {
            const auto ix = natural(membro(attrs, nomes[i]));
            if (!ix) return err("sem {}", nomes[i]);
            auto v = le(*ix);
            if (!v) return err(std::move(v.error()));
            at[i] = std::move(*v);
        }
        // The names bind by position and must follow the order of nomes.
        const auto& [pos, nrm, uv, jn, pw] = at;
        const size_t n = pos.v.size() / 3;
        if ((vertices += n) > settings::glb_max_vertices) return err("malha grande demais");
        // Three vertices need 9 position, 9 normal, 6 texture, 12 joint and 12 weight values. The
        // memcpy calls and the loop over joints below rely on these sizes.
        if (nrm.v.size() != 3 * n || uv.v.size() != 2 * n || jn.v.size() != 4 * n ||
            pw.v.size() != jn.v.size())
            return err("atributos de tamanhos diferentes");
        const auto ii = natural(membro(&pr, "indices"));
        if (!ii) return err("sem indices");
        auto idx = le(*ii);
        if (!idx) return err(std::move(idx.error()));
        if ((indices += idx->v.size()) > settings::glb_max_indices)
            return err("malha grande demais");

        const uint64_t mat = natural(membro(&pr, "material")).value_or(0);
        // The key holds path and material number, so primitives that share a material decode its
        // image once, and it doubles as the texture name of the part.
        std::string chave = fmt::format("glb:{}:{}", path, mat);
        if (!c.imgs.contains(chave)) {
            const Json* m = item(doc, "materials", mat);
            const Json* ti =
                membro(membro(membro(m, "pbrMetallicRoughness"), "baseColorTexture"), "index");
            if (!ti || !ti->is_number_integer()) return err("material sem textura");
            const Json* tx = item(doc, "textures", natural(ti));
            const Json* im = item(doc, "images", natural(membro(tx, "source")));
            const Json* bv = membro(im, "bufferView");
            if (!bv || !bv->is_number_integer()) return err("imagem fora do glb");
            const Json* view = item(doc, "bufferViews", natural(bv));
            const uint64_t off = natural(membro(view, "byteOffset")).value_or(0);
            const uint64_t len = natural(membro(view, "byteLength")).value_or(0);
            uint64_t fim = 0;
            // The addition is checked because an offset near the 64-bit limit plus a length could
            // wrap to a small sum and pass the comparison with the buffer size.
            if (__builtin_add_overflow(off, len, &fim) || fim > g.bin.size())
                return err("textura nao abriu");
            auto img = glb::img(g.bin.subspan(static_cast<size_t>(off), static_cast<size_t>(len)),
                                max_tex, path);
            if (!img) return err("textura nao abriu");
            c.imgs.emplace(chave, std::move(*img));
        }

        qzm::Part p;
        p.name = "glb";
        p.blend = false;
        p.pos.resize(n);
        std::memcpy(p.pos.data(), pos.v.data(), n * sizeof(glm::vec3));
        p.nrm.emplace(n);
        std::memcpy(p.nrm->data(), nrm.v.data(), n * sizeof(glm::vec3));
        p.uv.emplace(n);
        std::memcpy(p.uv->data(), uv.v.data(), n * sizeof(glm::vec2));
        p.joints.emplace(n);
        p.weights.emplace(n);
        // Joint numbers arrive as floats and are capped at 65535 before the narrowing; otherwise
        // 65536 would wrap to joint 0 and move the vertex with an unrelated bone.
        for (size_t v = 0; v < n; ++v)
            for (int s = 0; s < 4; ++s) {
                (*p.joints)[v][s] =
                    static_cast<uint16_t>(std::min<uint32_t>(sat_u32(jn.v[4 * v + s]), UINT16_MAX));
                (*p.weights)[v][s] = pw.v[4 * v + s];
            }
        p.idx.reserve(idx->v.size());
        for (float f : idx->v)
            p.idx.push_back(sat_u32(f));
        // The move empties chave, so it has to come after the image map has been given its own
        // copy.
        p.tex = std::move(chave);
        p.cull = 1;
        c.parts.push_back(std::move(p));
    }
    return c;
}

} // namespace

Res<void> glb_corpo(asset::Assets& a, std::string_view path, std::string_view lod, uint32_t max_tex,
                    CharaData& cd) {
    auto bytes = a.get_static(path);
    if (!bytes) return err(std::move(bytes.error()));
    auto g = glb::abre(*bytes);
    if (!g) return err(std::move(g.error()));
    // The last step that can fail. Everything after it writes to cd, so cd is either fully
    // switched to the new body or untouched, which load depends on when it falls back to the part
    // meshes. The skeleton must already be in cd.
    auto c = le_corpo(*g, path, cd.skeleton, lod, max_tex);
    if (!c) return err(std::move(c.error()));
    // The body's vertices were bound with these matrices, so they replace those the part models
    // gave the same bones. Bones the body does not use keep theirs.
    for (size_t k = 0; k < c->juntas.size(); ++k)
        cd.skeleton.inv_binds[c->juntas[k]] = c->inversas[k];
    Build b;
    for (const qzm::Part& p : c->parts)
        b.add(p, Remap(c->juntas));
    // Chunks name their batch by position, so chunks and batches must be replaced together.
    cd.chunks = std::move(b.chunks);
    cd.batches = std::move(b.batches);
    cd.images = std::move(c->imgs);
    return {};
}

// Works in a fixed order: settle what is worn, choose the files, merge skeletons and meshes, then
// either switch to the glTF body or add the head-worn items and textures. A body or head model
// that fails ends the load; a worn item or a texture that fails is just left out.
Res<CharaData> load(asset::Assets& a, const Catalog& cat, int64_t id, int32_t team,
                    uint32_t max_tex, std::string_view lod, const Json& overrides) {
    const Json* ch = cat.personagem(id);
    if (!ch) return err("personagem {} nao existe", id);
    Traje t{.cat = cat};
    t.pele = team != 0 ? "blue" : "red";
    if (const Json* f = membro(ch, "female"); f && f->is_boolean()) t.fem = f->get<bool>();

    const Json* proprias = membro(ch, "parts");
    if (proprias && proprias->is_object())
        for (const auto& [k, v] : proprias->items())
            t.eq.emplace_back(k, v);
    if (overrides.is_object())
        for (const auto& [k, v] : overrides.items()) {
            auto txt = id_texto(&v);
            if (!txt) continue;
            // "7:blue" puts part 7 in the slot and records blue for part 7, wherever it is worn.
            // Another suffix is cut off without setting a colour.
            const size_t dp = txt->find(':');
            if (dp != std::string::npos) {
                const std::string suf = txt->substr(dp + 1);
                if (suf == "blue" || suf == "red") t.cores.emplace_back(txt->substr(0, dp), suf);
                txt->resize(dp);
            }
            poe(t.eq, k, Json(*txt));
        }

    // Hair: a default head that is really hair stays on as "Hair", so a headgear can go on top.
    if (const Json* d = membro(proprias, "Head"))
        if (const Json* dp = cat.part(*d)) {
            const auto key = texto(membro(dp, "key"));
            if (key && key->size() >= 5 &&
                (key->starts_with("IF_H_") || key->starts_with("I_HW_"))) {
                // The default head is compared with what is worn now. If they are the same part it
                // moves from "Head" to "Hair"; if an override put something else on the head, that
                // stays and the hair goes beneath it.
                const Json* h = t.peca("Head");
                const Json* hid = membro(h, "id");
                if (h && hid && membro(dp, "id") && *hid == *membro(dp, "id"))
                    std::erase_if(t.eq, [](const auto& e) { return e.first == "Head"; });
                poe(t.eq, "Hair", *d);
            }
        }

    std::vector<std::string> arquivos;
    const Json* pele = t.peca("Skin");
    // A skin with a usable file stands for the whole body, and Upper, Lower and Glove are then not
    // fetched.
    const bool corpo_todo = pele && t.arquivo(pele, "1");
    if (corpo_todo) {
        if (auto f = t.arquivo(pele, lod)) arquivos.push_back(*f);
    } else {
        const std::vector<const char*> corpo =
            lod == "0" ? std::vector<const char*>{"Upper", "Glove"}
                       : std::vector<const char*>{"Upper", "Lower", "Glove"};
        // The order counts: the first file found becomes the base of the merged skeleton. A slot
        // without a file is passed over.
        for (const char* s : corpo)
            if (auto f = t.arquivo(t.peca(s), lod)) arquivos.push_back(*f);
    }

    std::array<bool, 4> mostra{};
    auto mostra_de = [&](std::string_view s) -> bool& {
        // An unlisted name would give an index past the end of mostra, so only names from
        // mostrados may be passed.
        return mostra[static_cast<size_t>(std::ranges::find(mostrados, s) - mostrados.begin())];
    };
    for (const char* s : mostrados)
        mostra_de(s) = t.arquivo(t.peca(s), "1").has_value();
    // The beret takes the place of the headgear, and must do so before chapeu is chosen.
    if (mostra_de("Beret")) mostra_de("Head") = false;

    auto tipo = [&](const Json* part) -> std::optional<uint64_t> {
        return natural(t.por_skin(part, "headType"));
    };
    uint64_t cabeca = 0;
    const Json* chapeu = mostra_de("Beret")  ? t.peca("Beret")
                         : mostra_de("Head") ? t.peca("Head")
                                             : nullptr;
    if (chapeu) {
        // What is worn picks the head model by its headType, 0 if it has none. Facegear is asked
        // only when nothing is worn on the head.
        cabeca = tipo(chapeu).value_or(0);
        if (const Json* fs = t.por_skin(chapeu, "facegearShow");
            fs && fs->is_boolean() && !fs->get<bool>())
            mostra_de("Facegear") = false;
    } else if (mostra_de("Facegear")) {
        cabeca = tipo(t.peca("Facegear")).value_or(0);
    }
    if (!corpo_todo) {
        const Json* up = t.peca("Upper");
        if (const Json* hs = t.por_skin(up, "headgearShow");
            hs && hs->is_boolean() && !hs->get<bool>()) {
            // This overrides the choices above: facegear comes back even if the hat had hidden it.
            // The flag may now be true with no file behind it, which the attachment loop checks
            // again.
            mostra_de("Head") = mostra_de("Beret") = false;
            mostra_de("Facegear") = true;
            if (auto k = tipo(up)) cabeca = *k;
        }
    } else if (auto k = natural(membro(pele, "skinHead"))) {
        cabeca = *k;
    }
    // Only head types 0 to 2 fetch a head model; a higher number adds none, and neither does level
    // "0". A type missing from the list falls back to head "0".
    if (lod != "0" && cabeca <= 2) {
        const Json* heads = membro(ch, "heads");
        if (auto h = texto(membro(heads, std::to_string(cabeca))))
            arquivos.push_back(*h);
        else if (auto h0 = texto(membro(heads, "0")))
            arquivos.push_back(*h0);
    }
    if (arquivos.empty()) return err("personagem sem pecas");

    std::vector<qzm::Qzm> modelos;
    modelos.reserve(arquivos.size());
    for (const std::string& f : arquivos) {
        auto b = a.get("skinned", {{"path", f}, {"lod", ""}});
        if (!b) return err(std::move(b.error()));
        auto m = qzm::parse(*b);
        if (!m) return err(std::move(m.error()));
        modelos.push_back(std::move(*m));
    }
    auto e = esqueleto(modelos);
    if (!e) return err(std::move(e.error()));

    Build b;
    // Table m belongs to model m, since esqueleto adds one table per model in order.
    for (size_t m = 0; m < modelos.size(); ++m)
        for (const qzm::Part& p : modelos[m].parts)
            if (!fora_da_malha(p)) b.add(p, Remap(e->remap[m]));
    CharaData cd;
    cd.skeleton = std::move(e->skel);
    cd.chunks = std::move(b.chunks);
    cd.batches = std::move(b.batches);

    if (auto g = texto(membro(ch, "glb"))) {
        // On success the function returns at once: the glTF body brings its own images, and no
        // worn items are added to it.
        auto r = glb_corpo(a, *g, lod, max_tex, cd);
        if (r) return cd;
        log("personagem {} glb {}: {}", id, visivel(*g), visivel(r.error()));
        // The part meshes stay: the builder keeps adding to them below.
    }
    // Build's chunks went into cd: rigid parts continue in a builder that starts from them.
    b.chunks = std::move(cd.chunks);
    // b still remembers which position each material has, so the batches must return in unchanged
    // order for later parts to find theirs.
    b.batches = std::move(cd.batches);

    if (lod != "0") {
        const std::string mask = texto(membro(ch, "mask")).value_or("");
        for (const auto& [s, osso] : anexos) {
            // A slot without a flag in mostra is skipped like one whose flag is false; the test
            // for end keeps the index in range.
            const auto m = std::ranges::find(mostrados, std::string_view(s));
            if (m == mostrados.end() || !mostra[static_cast<size_t>(m - mostrados.begin())])
                continue;
            const Json* part = t.peca(s);
            const auto f = t.arquivo(part, "1");
            if (!f) continue;
            const auto bone = cd.skeleton.find(osso);
            if (!bone) continue;
            auto bytes = a.get("mesh", {{"path", *f}});
            if (!bytes) continue;
            auto mod = qzm::parse(*bytes);
            if (!mod) continue;
            const auto T = deslocamento(t, *part, mask);
            if (!T) continue;
            // Inverting the inverse bind gives the bone's place in the bind pose, and the offset
            // is applied before it. With a bone bound at (0, 1.7, 0) and no offset, the item's
            // origin lands at (0, 1.7, 0), where skinning expects its vertices.
            const glm::mat4 M =
                glm::inverse(cd.skeleton.inv_binds[static_cast<size_t>(*bone)]) * *T;
            // A bind matrix that cannot be inverted gives infinite or NaN entries, and the item is
            // left out.
            if (!finita(M)) continue;
            // The vertices get this one bone at full weight, so the remap argument is not
            // consulted.
            for (const qzm::Part& p : mod->parts)
                if (!p.collision)
                    b.add(p, Remap::identidade(), Rigida{static_cast<uint16_t>(*bone), M});
        }
    }
    // Runs once all parts are in, because attachments can add batches. It renames textures inside
    // the batches, so b must take no more parts afterwards.
    cd.images = textures(a, b.batches, t.pele, max_tex);
    cd.chunks = std::move(b.chunks);
    cd.batches = std::move(b.batches);
    return cd;
}

} // namespace qz::chara
