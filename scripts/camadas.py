#!/usr/bin/env python3
"""The layer check: every include of the core's own headers in src/ against the modules that
src/CMakeLists.txt declares.

    scripts/camadas.py [RAIZ]      # RAIZ: the repository (default: this script's)

A module (qz_module(name SOURCES ... HEADERS ... DEPS ...), or a library qz_<name> made with
add_library and given its modules with target_link_libraries) owns its sources, its HEADERS and
the headers beside its sources with the same stem. A file of module M may include a header of
src/ only when M owns it or M uses its owner, directly or through the modules it uses (the build
hands a module's include folder on to every module that uses it). The check reads what the
compiler would: "x.h" is first looked for beside the including file. Refused:
- an include that climbs ("../app/comando.h"): it would reach past the module's include folder;
- an include of a header that no module the file's module uses owns (written from src/, or
  found beside the file: a same-folder include sees every header of the folder);
- a header of src/ that no module owns, and a source that no module builds.
Angle includes of src/'s folders (<base/json.h>) count as quoted ones. Prints one line per fault
("arquivo:linha: motivo") and exits 1 when there is any, 2 when the declarations cannot be read.
"""
import os
import re
import sys

ALVO = re.compile(r"\b(qz_module|add_library|target_link_libraries)\s*\(")
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
PALAVRAS = {"SOURCES", "HEADERS", "DEPS"}
TIPOS = {"STATIC", "SHARED", "OBJECT", "INTERFACE", "MODULE"}
ALCANCES = {"PUBLIC", "PRIVATE", "INTERFACE"}
EXTENSOES = (".cpp", ".cc", ".h", ".hpp")


class Falha(Exception):
    pass


def chamadas(texto):
    """(command, argument list) of every module declaration, comments removed."""
    texto = "\n".join(re.sub(r"(^|\s)#.*$", r"\1", linha) for linha in texto.splitlines())
    out = []
    for m in ALVO.finditer(texto):
        nivel, i = 1, m.end()
        while i < len(texto) and nivel:
            nivel += {"(": 1, ")": -1}.get(texto[i], 0)
            i += 1
        if nivel:
            raise Falha(f"{m.group(1)}( sem fim")
        out.append((m.group(1), texto[m.end():i - 1].split()))
    return out


def modulos(src):
    """name -> {"fontes", "cabecalhos", "usa"}, from src/CMakeLists.txt."""
    with open(os.path.join(src, "CMakeLists.txt"), encoding="utf-8") as f:
        texto = f.read()
    mods = {}

    def modulo(nome):
        return mods.setdefault(nome, {"fontes": set(), "cabecalhos": set(), "usa": set()})

    for cmd, args in chamadas(texto):
        if not args or not args[0].startswith("qz_") and cmd != "qz_module":
            continue
        if cmd == "qz_module":
            m = modulo(args[0])
            chave = None
            for a in args[1:]:
                if a in PALAVRAS:
                    chave = a
                elif chave == "SOURCES":
                    m["fontes"].add(a)
                elif chave == "HEADERS":
                    m["cabecalhos"].add(a)
                elif chave == "DEPS" and a.startswith("qz_"):
                    m["usa"].add(a[3:])
        elif cmd == "add_library":
            m = modulo(args[0][3:])
            for a in args[1:]:
                if a not in TIPOS and not a.startswith(("$", "-")):
                    m["fontes"].add(a)
        else:
            m = modulo(args[0][3:])
            for a in args[1:]:
                if a not in ALCANCES and a.startswith("qz_"):
                    m["usa"].add(a[3:])
    for nome, m in mods.items():
        for s in m["fontes"]:
            h = os.path.splitext(s)[0] + ".h"
            if os.path.isfile(os.path.join(src, h)):
                m["cabecalhos"].add(h)
        for h in m["cabecalhos"]:
            if not os.path.isfile(os.path.join(src, h)):
                raise Falha(f"qz_module({nome}): sem o cabecalho src/{h}")
    # Libraries that are no module of ours (the shared library, test targets) fall away.
    return {n: m for n, m in mods.items() if m["fontes"] or m["cabecalhos"]}


def alcance(mods, nome):
    """The modules whose headers `nome` sees: itself and every module it uses, at any depth."""
    vistos, pilha = set(), [nome]
    while pilha:
        n = pilha.pop()
        if n in vistos or n not in mods:
            continue
        vistos.add(n)
        pilha.extend(mods[n]["usa"])
    return vistos


def confere(raiz):
    """The faults of the tree at `raiz`, each "arquivo:linha: motivo"."""
    src = os.path.join(raiz, "src")
    mods = modulos(src)
    dono = {}
    for nome, m in sorted(mods.items()):
        for arq in m["fontes"] | m["cabecalhos"]:
            dono.setdefault(arq, nome)
    pastas = sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)))
    visiveis = {}
    faltas = []
    for pasta, _, arqs in sorted(os.walk(src)):
        for a in sorted(arqs):
            if not a.endswith(EXTENSOES):
                continue
            caminho = os.path.join(pasta, a)
            rel = os.path.relpath(caminho, src).replace(os.sep, "/")
            nome = dono.get(rel)
            if nome is None:
                tipo = "cabecalho" if a.endswith((".h", ".hpp")) else "fonte"
                faltas.append(f"src/{rel}:1: {tipo} de nenhum modulo (src/CMakeLists.txt)")
                continue
            if nome not in visiveis:
                visiveis[nome] = {h for n in alcance(mods, nome) for h in mods[n]["cabecalhos"]}
            with open(caminho, encoding="utf-8", errors="replace") as f:
                linhas = f.read().splitlines()
            for i, linha in enumerate(linhas, 1):
                m = INCLUDE.match(linha)
                if not m:
                    continue
                inc = m.group(1) or m.group(2)
                if m.group(2) and inc.split("/", 1)[0] not in pastas:
                    continue  # a library's header
                onde = f"src/{rel}:{i}: #include {'<' if m.group(2) else chr(34)}{inc}"
                onde += ">" if m.group(2) else chr(34)
                if ".." in inc.split("/") or inc.startswith("/"):
                    faltas.append(f"{onde}: sobe para fora da pasta src/ do modulo {nome}")
                    continue
                ao_lado = os.path.relpath(os.path.join(pasta, inc), src).replace(os.sep, "/")
                if m.group(1) and os.path.isfile(os.path.join(src, ao_lado)):
                    alvo = ao_lado
                elif os.path.isfile(os.path.join(src, inc)):
                    alvo = inc
                else:
                    continue  # not a header of src/: the compiler decides
                if alvo not in visiveis[nome]:
                    de = dono.get(alvo)
                    por = f"do modulo {de}, que {nome} nao usa" if de else "de nenhum modulo"
                    faltas.append(f"{onde}: src/{alvo} e' {por}")
    return faltas


def main():
    raiz = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    try:
        faltas = confere(raiz)
    except (Falha, OSError) as e:
        print(f"camadas: {e}", file=sys.stderr)
        return 2
    for f in faltas:
        print(f, file=sys.stderr)
    if faltas:
        print(f"camadas: {len(faltas)} includes fora das camadas declaradas em src/CMakeLists.txt",
              file=sys.stderr)
        return 1
    print("camadas: cada include de src/ dentro dos modulos declarados")
    return 0


if __name__ == "__main__":
    sys.exit(main())
