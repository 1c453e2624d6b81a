#!/usr/bin/python3
"""Holds the one-unit rule: no file-local name repeats within a target.

  check_local_names.py SOURCE_ROOT

The test script compiles the sources of each target as one unit (CMake's
unity build). There a name that two files of one target each keep to
themselves (in an anonymous namespace, or `static`, or a namespace-scope
constant) is one name: two types or variables collide loudly, but two
functions of different signatures silently become overloads, and a call
may pick the other file's function. So this check fails on any such name
defined in two files of one library folder, test folder, the benchmarks
or a fuzz target, whatever its kind or signature, naming the name and the
files.

What counts as file-local: everything declared directly in an anonymous
namespace (functions, variables, constants, types, aliases, the
enumerators of a plain enum), and at namespace scope every `static`
function or variable and every `const` or `constexpr` variable that is
not `extern` or `inline`. Members of classes and names inside functions
are not file-local. Macros (all-capital names such as TEST) are left to
the compiler, which rejects a repeated test; so are an alias repeated word
for word, which names the same type, and GoogleTest's PrintTo, which is
overloaded for each file's types by design.
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_layers  # noqa: E402

TOKEN = re.compile(r"[A-Za-z_]\w*|\d[\w.']*|::|->|\[\[|\]\]|\S")
IDENT = re.compile(r"[A-Za-z_]\w*$")
# Names that a library looks up in the arguments' namespace, so that
# overloading them for each file's own types is their purpose.
CUSTOMIZATION_POINTS = {"PrintTo"}
KEYWORDS = {"static", "const", "constexpr", "inline", "extern", "thread_local", "volatile", "unsigned", "signed",
            "int", "char", "bool", "float", "double", "long", "short", "void", "auto", "struct", "class", "enum",
            "union", "typename", "template", "noexcept", "override", "final", "mutable", "decltype", "sizeof",
            "operator", "return", "using", "typedef", "namespace", "explicit", "friend", "virtual", "nullptr",
            "true", "false", "alignas", "constinit", "consteval", "char32_t", "char16_t", "wchar_t", "size_t"}


def strip(text):
    """The code without comments, string and character literals, and
    preprocessor lines."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
            out.append(" ")
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i)
            i = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""')
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        elif c == "#" and (i == 0 or text[i - 1] == "\n" or text[out_line_start(text, i):i].strip() == ""):
            while i < n:
                j = text.find("\n", i)
                if j < 0:
                    i = n
                    break
                if text[j - 1] == "\\":
                    i = j + 1
                    continue
                i = j
                break
        else:
            out.append(c)
            i += 1
    return "".join(out)


def out_line_start(text, i):
    j = text.rfind("\n", 0, i)
    return j + 1


def drop_templates(head):
    """The head without leading `template <...>` clauses and attributes."""
    while head:
        if head[0] == "template" and len(head) > 1 and head[1] == "<":
            depth, k = 0, 1
            while k < len(head):
                depth += head[k] == "<"
                depth -= head[k] == ">"
                k += 1
                if depth == 0:
                    break
            head = head[k:]
        elif head[0] == "[[":
            k = head.index("]]") + 1 if "]]" in head else len(head)
            head = head[k:]
        else:
            break
    return head


def paren_balance(head):
    return head.count("(") - head.count(")")


def top_level_index(head, token):
    depth = 0
    for k, t in enumerate(head):
        if t == token and depth == 0:
            return k
        if t in ("(", "["):
            depth += 1
        elif t in (")", "]"):
            depth -= 1
    return -1


def declared_name(head):
    """The name a declaration or definition head introduces, or None."""
    head = [t for t in drop_templates(head) if t != "{}"] if head else head
    if not head or head[0] in (",", ":", ")", "(", "}"):
        return None
    if head[0] in ("using", "typedef"):
        if head[0] == "using":
            if len(head) > 1 and head[1] == "namespace":
                return None
            eq = top_level_index(head, "=")
            return head[1] if eq == 2 and IDENT.match(head[1]) else None
        names = [t for t in head if IDENT.match(t) and t not in KEYWORDS]
        return names[-1] if names else None
    paren, eq = top_level_index(head, "("), top_level_index(head, "=")
    if eq >= 0 and (paren < 0 or eq < paren):
        end = eq
    elif paren >= 0:
        end = paren
    else:
        end = len(head)
    k = end - 1
    while k >= 0 and head[k] == "]":  # an array: name [ N ]
        while k >= 0 and head[k] != "[":
            k -= 1
        k -= 1
    if k < 0 or not IDENT.match(head[k]) or head[k] in KEYWORDS:
        return None
    if k > 0 and head[k - 1] in ("::", "operator", "~"):
        return None
    if re.fullmatch(r"[A-Z][A-Z0-9_]*", head[k]):  # a macro
        return None
    return head[k]


def local_names(text):
    """{qualified name: kind} of the file-local names a source file defines."""
    tokens = TOKEN.findall(strip(text))
    names = {}
    # Each scope: (kind, namespace path, anonymous?) with kind namespace,
    # class, enum, body (function or expression: not looked into).
    stack = [("namespace", "", False)]
    head = []
    enum_tokens = None

    def record(name, kind):
        if name:
            names.setdefault((stack[-1][1] + "::" if stack[-1][1] else "") + name, kind)

    def at_namespace_scope():
        return stack[-1][0] == "namespace"

    for t in tokens:
        kind, path, anon = stack[-1]
        if kind == "enum" and enum_tokens is not None and t not in "{}":
            enum_tokens.append(t)
        if t == "{":
            h = drop_templates(head)
            if kind == "expr":
                stack.append(("expr", path, anon))
                continue
            if kind in ("body", "class", "enum"):
                stack.append(("body", path, False))
                head = []
                continue
            if h and h[0] == "namespace":
                name = "".join(x for x in h[1:] if x != "inline")
                if name:
                    stack.append(("namespace", (path + "::" if path else "") + name, anon))
                else:
                    stack.append(("namespace", path, True))
                head = []
                continue
            if h and h[0] == "extern" and len(h) == 2:
                stack.append(("namespace", path, anon))
                head = []
                continue
            first = [x for x in h if x not in ("typedef",)]
            if first and first[0] in ("class", "struct", "union", "enum") and paren_balance(h) == 0 \
                    and top_level_index(h, "=") < 0:
                rest = [x for x in first[1:] if x not in ("class", "struct")]
                rest = drop_templates(rest)
                name = rest[0] if rest and IDENT.match(rest[0]) and rest[0] not in KEYWORDS else None
                if anon and name:
                    record(name, "type")
                plain_enum = first[0] == "enum" and not (len(first) > 1 and first[1] in ("class", "struct"))
                enum_tokens = [] if plain_enum and anon else None
                stack.append(("enum" if first[0] == "enum" else "class", path, False))
                head = []
                continue
            # A brace inside parentheses or after `=`, or a brace initializer:
            # part of the statement; a function body otherwise.
            if paren_balance(h) > 0 or top_level_index(h, "=") >= 0 or (h and top_level_index(h, "(") < 0):
                stack.append(("expr", path, anon))
                continue
            if at_namespace_scope() and h:
                if anon or h[0] == "static":
                    record(declared_name(h), "function")
            stack.append(("body", path, anon))
            head = []
            continue
        if t == "}":
            top = stack.pop() if len(stack) > 1 else stack[0]
            if top[0] == "expr":
                head.append("{}")
            else:
                if top[0] == "enum" and enum_tokens is not None:
                    expect = True
                    depth = 0
                    for x in enum_tokens:
                        if x in "([":
                            depth += 1
                        elif x in ")]":
                            depth -= 1
                        elif x == "," and depth == 0:
                            expect = True
                            continue
                        if expect and depth == 0 and IDENT.match(x):
                            record(x, "enumerator")
                        expect = False
                    enum_tokens = None
                head = []
            continue
        if kind == "expr":
            continue
        if t == ";":
            if kind == "namespace" and head:
                h = drop_templates(head)
                if h and h[0] not in ("extern", "friend") and "static_assert" not in h[:1]:
                    linked_inline = "inline" in h[:3] or "extern" in h[:3]
                    constant = ("const" in h or "constexpr" in h) and not linked_inline \
                        and top_level_index(h, "(") < 0 and ("const" in h[:3] or "constexpr" in h[:3])
                    if anon or h[0] == "static" or constant:
                        if h[0] in ("class", "struct", "union", "enum") and len(h) <= 3:
                            if anon:
                                record(h[-1] if IDENT.match(h[-1]) else None, "type")
                        elif h[0] in ("using", "typedef"):
                            record(declared_name(h), "alias " + " ".join(h))
                        else:
                            record(declared_name(h), "name")
            head = []
            continue
        if kind in ("body", "class", "enum"):
            continue
        head.append(t)
    return names


def targets(root):
    """(target name, [source files]) of every target compiled as one unit."""
    out = []
    for folder in sorted(check_layers.USES):
        d = os.path.join(root, folder)
        if not os.path.isdir(d):
            continue
        out.append((folder, sorted(os.path.join(d, f) for f in os.listdir(d) if f.endswith(".cpp"))))
    tests = os.path.join(root, "tests")
    for name in sorted(os.listdir(tests)) if os.path.isdir(tests) else []:
        d = os.path.join(tests, name)
        if os.path.isdir(d):
            files = sorted(os.path.join(d, f) for f in os.listdir(d) if f.endswith("_test.cpp"))
            if files:
                out.append(("tests/" + name, files))
    bench = os.path.join(root, "bench")
    if os.path.isdir(bench):
        out.append(("bench", sorted(os.path.join(bench, f) for f in os.listdir(bench) if f.endswith("_bench.cpp"))))
    fuzz = os.path.join(root, "fuzz")
    if os.path.isdir(fuzz):
        replay = os.path.join(fuzz, "replay_main.cpp")
        for f in sorted(os.listdir(fuzz)):
            if f.endswith("_fuzz.cpp"):
                out.append(("fuzz/" + f, [os.path.join(fuzz, f)] + ([replay] if os.path.exists(replay) else [])))
    return out


def repeats(root):
    problems = []
    for target, files in targets(root):
        where = {}
        for path in files:
            text = open(path, encoding="utf-8", errors="replace").read()
            for name, kind in local_names(text).items():
                where.setdefault(name, []).append((kind, os.path.relpath(path, root)))
        for name, paths in sorted(where.items()):
            if name.split("::")[-1] in CUSTOMIZATION_POINTS:
                continue
            kinds = {k for k, _ in paths}
            if len(kinds) == 1 and next(iter(kinds)).startswith("alias "):
                continue  # the same alias, word for word, names the same type
            paths = [p for _, p in paths]
            if len(paths) > 1:
                problems.append("%s: '%s' is file-local in %s" % (target, name, ", ".join(paths)))
    return problems


def main():
    root = sys.argv[1]
    if len(sys.argv) > 2:  # show what one file defines
        for name, kind in sorted(local_names(open(sys.argv[2], encoding="utf-8").read()).items()):
            print(kind, name)
        return 0
    problems = repeats(root)
    for p in problems:
        print("local names: " + p)
    if problems:
        print("local names: rename one, or fold them where the logic is the same")
        return 1
    print("local names: no file-local name repeats within a target (%d targets)" % len(targets(root)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
