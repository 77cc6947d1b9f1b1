#!/usr/bin/env python3
"""Copies the fixture content's small files into the seed corpora and the map harness's data.

    fuzz/sementes.py <build>/content

Run it after the content generator changes (the qz_content target writes <build>/content):
the compressed models and clip sets, the weapon, attachment and glTF-binary models (among them sparse accessors,
strips and fans, two skins, STEP and cubic keys, and the files refused for a required extension or glTF 1.0), the
textures (among them 16-bit PNGs, interlaced and not, and a JPEG with stray bytes before a marker), the stage document with the breakables
catalog, the weapon catalog with the tag rules, the character catalog, the fixture map's models and textures (fuzz/dados/cena, names
with "_" for "/") and the fixture body (fuzz/dados/corpo.qzm) with its clip packs (fuzz/dados/clipes); and images of the encodings the textures do not use.
Files above 40 KiB and repeated contents are left out of the corpora.

Also the store the loader harnesses read (fuzz/dados/loja): the files the character, arms and
weapon loaders ask for (character parts, heads, head-worn items and attachments, weapon models,
their textures, the whole-body glTF-binary model), each under the name the asset store gives its
cache file; with the seeds that drive those loaders over them: the attachment mounts
(corpus/acessorios), character assembly (corpus/personagem) and the late loaders
(corpus/tarde/partida); the rifle without its big part and the sight for the attachment harness
(fuzz/dados/arma_ak.qzm, fuzz/dados/mira.qzm); a weapon whose skin names an emissive texture
(corpus/modelos).
"""
import json
import os
import shutil
import struct
import sys

MAX = 40 * 1024
# The store's files are data of the harnesses, not seeds: the character parts are larger.
MAX_LOJA = 64 * 1024


def main():
    conteudo = sys.argv[1]
    aqui = os.path.dirname(os.path.abspath(__file__))
    indice = json.load(open(os.path.join(conteudo, "indice.json")))

    def le(rel):
        with open(os.path.join(conteudo, rel), "rb") as f:
            return f.read()

    vistos = set()

    def grava(rel, dados):
        if rel.startswith("corpus/"):
            if (rel.split("/")[1], dados) in vistos:
                return
            vistos.add((rel.split("/")[1], dados))
        caminho = os.path.join(aqui, rel)
        os.makedirs(os.path.dirname(caminho), exist_ok=True)
        with open(caminho, "wb") as f:
            f.write(dados)

    def plano(nome):
        return nome.replace("/", "_").replace(":", "_")

    quebraveis = le(indice["static:game/break_objs.json"]["rel"])
    for chave, e in sorted(indice.items()):
        dados = le(e["rel"])
        if len(dados) > MAX:
            continue
        # Models and textures are indexed by their asset name, the rest by "kind:name".
        nome = chave if e["kind"] in ("mesh", "tex") else chave.partition(":")[2]
        if e["kind"] in ("mesh", "skinned"):
            grava(f"corpus/qzm/{plano(nome)}", dados)
        if e["kind"] == "mesh" and nome.startswith("mapas/"):
            grava(f"dados/cena/{plano(nome)}", dados)
        if e["kind"] == "tex":
            grava(f"corpus/imagem/{plano(nome)}", dados)
        if e["kind"] == "ogg" or chave == "sound:sound/weapon/common/zoom/wm_zoom_in.wav":
            grava(f"corpus/som/{plano(nome)}", dados)
            if nome.startswith(("mapas/", "lux/")):
                grava(f"dados/cena/{plano(nome)}", dados)
        if e["kind"] == "anims":
            grava(f"corpus/anim/{e['rel'].rsplit('/', 1)[1]}", dados)
        if e["kind"] == "stage":
            grava(f"corpus/cena/{plano(nome)}", dados + b"\0" + quebraveis)
        if chave == "static:game/weapons.json":
            regras = le(indice["static:game/tagrules.json"]["rel"])
            grava("corpus/armas/catalogo", dados + b"\0" + regras)
            tabelas = le(indice["static:game/weapon_anims.json"]["rel"])
            sala = b'{"sp": "knuckle", "tag": "so_facas"}'
            missao = b'[{"type": "escape", "pos": [1, 2, 3]}, {"type": "escape", "pos": [1, 2]}]'
            grava("corpus/arsenal/partida", b"\0".join([dados, tabelas, regras, sala, missao]))
        if chave == "static:game/charas.json":
            grava("corpus/catalogos/charas.json", dados)
            armas = le(indice["static:game/weapons.json"]["rel"])
            tabelas = le(indice["static:game/weapon_anims.json"]["rel"])
            jogadores = (b'[["swat_m1", 0, {"Skin": "1502"}], ["602003", 1, {"Upper": "2102"}], '
                         b'["601001", 0, {"A": 1, "B": 2}], ["601001", 0, {"B": 2, "A": 1}], '
                         b'["ninguem", 3, null], ["601001", 9, "x"]]')
            grava("corpus/kit/partida", b"\0".join([dados, armas, tabelas, jogadores]))
        if chave == "static:game/nickpalette.json":
            grava("corpus/paleta/nickpalette.json", dados)
        if chave == "static:game/hud/minimap/minfo.json":
            grava("corpus/minfo/minfo.json", dados)
        if chave == "static:game/break_objs.json":
            grava("dados/cena/static_game_break_objs.json", dados)
        if chave == "skinned:modelos/corpo.qzm:":
            grava("dados/corpo.qzm", dados)
        if e["kind"] == "weapon" or (e["kind"] == "mesh" and "Acc/" in nome) or (
                chave.startswith("static:") and chave.endswith(".glb")):
            grava(f"corpus/modelos/{plano(nome)}", dados)
    # The generated rifle without its 70,000-vertex part, small enough for a seed.
    sys.path.insert(0, os.path.join(aqui, "..", "tests", "fixtures", "content"))
    sys.dont_write_bytecode = True
    import armas  # noqa: E402
    grava("corpus/modelos/arma_ak_compacta", armas.ak(enorme=False))
    # Images in the forms the fixture textures do not take: progressive, subsampled and grey
    # JPEG, lossy WebP with and without alpha (the textures are baseline JPEG and lossless WebP).
    import encoders  # noqa: E402
    w, h = 24, 16
    px = [(x * 10, y * 15, (x + y) * 5, 255 - (x * 3 + y * 7)) for y in range(h) for x in range(w)]
    rgb = bytes(c for p in px for c in p[:3])
    rgba = bytes(c for p in px for c in p)
    for nome, opcoes in (("progressiva", ("-progressive",)), ("420", ("-sample", "2x2")),
                         ("cinza", ("-grayscale",))):
        grava(f"corpus/imagem/jpeg_{nome}.jpg", encoders.jpeg(w, h, rgb, 80, opcoes))
    opaca = bytes(c for p in px for c in p[:3] + (255,))
    grava("corpus/imagem/webp_com_perda.webp", encoders.webp(w, h, opaca, ("-q", "70")))
    grava("corpus/imagem/webp_com_perda_alfa.webp", encoders.webp(w, h, rgba, ("-q", "70", "-alpha_q", "50")))
    grava("corpus/modelos/arma_emissiva", com_cabeca(armas.ak(enorme=False), {"texSwap": {
        "emis:weapon/ak/ak_cano.jpg": "Weapon/AK/AK_Brilho.png",
        "euv:weapon/ak/ak_cano.jpg": " 0.5 ,-2, 1e39,nan,7",
        "emis:weapon/ak/ak_fora.webp": "Weapon/AK/AK_Brilho.png"}}))
    grava("dados/arma_ak.qzm", armas.ak(enorme=False))
    grava("dados/mira.qzm", armas.mira())

    clipes(conteudo, indice, grava)
    loja(conteudo, indice, le, grava)
    sementes_dos_carregadores(le, indice, grava)


def com_cabeca(modelo, extra):
    """The compressed model with `extra` merged into its JSON header."""
    n = struct.unpack_from("<I", modelo, 4)[0]
    cabeca = json.loads(modelo[8:8 + n])
    dados = modelo[8 + n + (4 - n % 4) % 4:]
    cabeca.update(extra)
    js = json.dumps(cabeca, separators=(",", ":")).encode("utf-8")
    return b"QZM1" + struct.pack("<I", len(js)) + js + b"\0" * ((4 - len(js) % 4) % 4) + dados


def clipes(conteudo, indice, grava):
    """The fixture body's clip packs that a remote player's body uses (fuzz/dados/clipes)."""
    pacotes = {
        "low": "_Common.q8AnimPack:3pv/common/low_",
        "morte": "_Common.q8AnimPack:3pv/common/death/stand_",
        "rifle": "_Assault.q8AnimPack:3pv/assultrifle/common/,3pv/assultrifle/m4a1/,"
                 "3pv/assultrifle/k2/,3pv/assultrifle/ak47/",
        "pistola": "_HandGun.q8AnimPack:3pv/handgun/common/,3pv/handgun/k5/",
        "faca": "_Knife.q8AnimPack:3pv/knife/common/",
        "granada": "_Throw.q8AnimPack:3pv/throw/common/",
    }
    for nome, chave in pacotes.items():
        e = indice["anims:SWAT_Male/Chara_SWAT_Male" + chave]
        with open(os.path.join(conteudo, e["rel"]), "rb") as f:
            grava(f"dados/clipes/{nome}", f.read())


def loja(conteudo, indice, le, grava):
    """The store of the loader harnesses: cache files as the asset store names them ("st_" and
    the static name with "_" for "/"; "<kind>_<16 hex>" for a hashed asset)."""
    aqui = os.path.dirname(os.path.abspath(__file__))
    shutil.rmtree(os.path.join(aqui, "dados", "loja"), ignore_errors=True)
    for chave, e in sorted(indice.items()):
        kind, nome = e["kind"], chave.partition(":")[2] if ":" in chave else chave
        if kind == "static":
            if nome != "chara/corpo.glb":
                continue
            arq = "st__static_" + nome.replace("/", "_")
        elif kind in ("skinned", "mesh", "tex", "weapon"):
            caminho = dict(e["params"]).get("path", "")
            if not caminho.startswith(("chara/", "Acc/", "Weapon/")):
                continue
            arq = "{}_{}".format(kind, e["rel"].rsplit("/", 1)[1])
        else:
            continue
        dados = le(e["rel"])
        if len(dados) <= MAX_LOJA:
            grava(f"dados/loja/{arq}", dados)
    # The textures asked for at a size are files of their own (not in the index).
    pasta = os.path.join(conteudo, "a", "tex")
    listados = {e["rel"] for e in indice.values()}
    for f in sorted(os.listdir(pasta)):
        if f"a/tex/{f}" not in listados:
            grava(f"dados/loja/tex_{f}", le(f"a/tex/{f}"))


def sementes_dos_carregadores(le, indice, grava):
    charas = le(indice["static:game/charas.json"]["rel"])
    armas_doc = le(indice["static:game/weapons.json"]["rel"])
    acc = le(indice["static:game/accessories.json"]["rel"])

    # The attachment mounts: the fixture's record, a text and a number id, a slot mix-up, an
    # unknown id, the pistol sharing the rifle's column, and placements far beyond a weapon.
    eu = b'{"AccF": "501:x", "AccS": 502, "AccT": "12"}'
    grava("corpus/acessorios/rifle", b"\0".join([acc, eu, b"103070"]))
    grava("corpus/acessorios/pistola", b"\0".join([acc, b'{"AccF": 13, "AccS": "501"}', b"202060"]))
    grava("corpus/acessorios/sem_coluna", b"\0".join([acc, b'{"AccF": "999"}', b"103004"]))
    doc = json.loads(acc)
    doc["tab"] = [{"7": [1e38, -1e38, 3e38, 1e30, 7e5, -9e9, 1e38, 1e-38, -1e38]},
                  {"7": [0, 0, 0, 0, 0, 0, 0, 0, 0]}, {"7": ["1", None, [], {}, 1, 2, 3, 4, 5]}]
    grava("corpus/acessorios/extremos",
          b"\0".join([json.dumps(doc).encode(), eu, b"103070"]))

    # Character assembly: the fixture characters in both teams and levels of detail, with the
    # overrides that change their files, heads, head-worn items and skins.
    casos = {
        "homem": ({}, [601001, 0, "1"]),
        "bracos_azuis": ({"Head": "3001:blue", "Glove": "1402"}, [601001, 1, "0"]),
        "capuz": ({"Upper": "1102"}, [602003, 0, "1"]),
        "cabelo": ({}, [605005, 0, "1"]),
        "macacao": ({"Skin": "1501", "Beret": 3001, "Facegear": "1601"}, [601001, 0, "1"]),
        "sem_bracos": ({"Skin": "1502"}, [601001, 0, "0"]),
        "corpo_glb": ({}, [604004, 1, "1"]),
    }
    for nome, (pecas, sel) in casos.items():
        grava(f"corpus/personagem/{nome}",
              b"\0".join([charas, json.dumps(pecas).encode(), json.dumps(sel).encode()]))
    # The input's own whole-body models, good and broken, for a character that names it.
    doc = json.loads(charas)
    for c in doc["charas"]:
        if "glb" in c:
            c["glb"] = "/static/chara/fuzz.glb"
    proprio = json.dumps(doc).encode()
    for glb in ("corpo", "sem_inversas", "junta_float", "pesos_curtos", "conversoes",
                "malha_vazia", "imagem_ruim"):
        grava(f"corpus/personagem/glb_{glb}",
              b"\0".join([proprio, b"{}", b"[604004, 0, \"1\"]",
                          le(indice[f"static:chara/{glb}.glb"]["rel"])]))

    # The late loaders: characters of players who joined (one asked twice, one whose skin
    # brings no arms, one with a whole-body model), and the weapons others hold (a dual pair,
    # a skinned one, one the catalog lacks).
    remotos = (b'[["swat_m1", 0, {"Head": "1302"}, false], ["602003", 1, {"Upper": "1102"}, false], '
               b'["swat_m1", 0, {"Head": "1302"}, false], ["604004", 1, {}, false], '
               b'["601001", 1, {"Skin": "1502"}, false]]')
    chaves = b'["103004", "dupla_m", "202050", "m4a1_camo", "nenhuma"]'
    grava("corpus/tarde/partida", b"\0".join([charas, remotos, armas_doc, chaves]))


if __name__ == "__main__":
    main()
