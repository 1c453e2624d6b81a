#!/usr/bin/python3
"""The local-names check itself: each name planted in two files of one
target of a scratch tree must fail, naming the name and both files; names
that are not file-local, or live in different targets, must pass; and the
source tree given must pass.

  check_local_names_test.py SOURCE_ROOT
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_local_names.py")

# (case, first file's code, second file's code, name the failure names or
# None when the pair must pass). Both files are put in engine/model unless
# the case names other paths.
CASES = [
    ("functions of different signatures", "namespace {\nint clampTo(int v) { return v; }\n}\n",
     "namespace {\ndouble clampTo(double v, double hi) { return v < hi ? v : hi; }\n}\n", "clampTo"),
    ("static functions", "static bool isSpace(char c) { return c == ' '; }\n",
     "static bool isSpace(int c) { return c == 32; }\n", "isSpace"),
    ("static function beside an anonymous one", "static int width(int a) { return a; }\n",
     "namespace {\nint width(const char* s) { return 0; }\n}\n", "width"),
    ("a declaration and a definition", "namespace {\nvoid flush(int);\n}\n",
     "namespace {\nvoid flush(long n) {}\n}\n", "flush"),
    ("function templates", "namespace {\ntemplate <typename T>\nT twice(T v) { return v + v; }\n}\n",
     "namespace {\nint twice(int v) { return 2 * v; }\n}\n", "twice"),
    ("variables", "namespace {\nint counter = 0;\n}\n", "static long counter;\n", "counter"),
    ("constants", "const int kLimit = 10;\n", "constexpr double kLimit = 2.5;\n", "kLimit"),
    ("constant arrays", "static const char* const kNames[] = {\"a\", \"b\"};\n",
     "namespace {\nconst int kNames[3] = {1, 2, 3};\n}\n", "kNames"),
    ("lambdas held in variables", "namespace {\nauto pick = [](int a) { return a; };\n}\n",
     "namespace {\nint pick(int a, int b) { return b; }\n}\n", "pick"),
    ("types", "namespace {\nstruct Span {\n  int a;\n};\n}\n",
     "namespace {\nclass Span : public Base {\n public:\n  void f() {}\n};\n}\n", "Span"),
    ("enumerations", "namespace {\nenum class Mode { kOn };\n}\n", "namespace {\nenum Mode { kOff };\n}\n", "Mode"),
    ("enumerators of plain enums", "namespace {\nenum Side { kLeft, kRight = 2 };\n}\n",
     "namespace {\nconst int kRight = 5;\n}\n", "kRight"),
    ("aliases of different types", "namespace {\nusing Row = std::vector<int>;\n}\n",
     "namespace {\ntypedef std::vector<double> Row;\n}\n", "Row"),
    ("inside the same named namespace", "namespace pdf {\nnamespace {\nint hexValue(char c) { return c; }\n}\n}\n",
     "namespace pdf {\nstatic int hexValue(int c) { return c; }\n}\n", "pdf::hexValue"),
    ("two test files of one folder", "namespace {\nstd::string fixture(const char* n) { return n; }\n}\n",
     "namespace {\nstd::string fixture(int page) { return \"\"; }\n}\n", "fixture",
     "tests/text/A_test.cpp", "tests/text/B_test.cpp"),
    ("after a brace initializer and a function with default arguments",
     "namespace {\nconst std::vector<int> kSizes = {1, 2};\nint f(int a = 3) { return a; }\nint scale(int a) { return a; }\n}\n",
     "namespace {\nlong scale(long a) { return a; }\n}\n", "scale"),
    # Not file-local, or not in one target: must pass.
    ("members and locals", "namespace {\nstruct A {\n  static int size();\n  int count = 0;\n};\n"
     "void run() { static int calls = 0; int size = 1; }\n}\n",
     "namespace {\nstruct B {\n  static int size();\n  int count;\n};\nvoid go() { static int calls = 1; }\n}\n", None),
    ("functions with external linkage", "int shared(int a) { return a; }\n",
     "namespace pdf {\nint shared(double a) { return 0; }\n}\n", None),
    ("the same alias", "namespace {\nusing Bytes = std::string;\n}\n", "namespace {\nusing Bytes = std::string;\n}\n", None),
    ("different named namespaces", "namespace a {\nnamespace {\nint pick() { return 1; }\n}\n}\n",
     "namespace b {\nnamespace {\nint pick() { return 2; }\n}\n}\n", None),
    ("different targets", "namespace {\nint only() { return 1; }\n}\n", "namespace {\nint only() { return 2; }\n}\n", None,
     "engine/model/A.cpp", "engine/text/B.cpp"),
    ("macros, comments and strings", "namespace {\nTEST(Suite, Case) {}\n// static int hidden(int);\n"
     "const char* kText = \"static int quoted(int);\";\n}\n",
     "namespace {\nTEST(Suite, Other) {}\n/* static int hidden(long); */\nint quoted(long a) { return 0; }\n}\n", None),
    ("PrintTo overloads", "namespace {\nstruct A {};\nvoid PrintTo(const A&, std::ostream*) {}\n}\n",
     "namespace {\nstruct B {};\nvoid PrintTo(const B&, std::ostream*) {}\n}\n", None),
]


def write(root, rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def run(root):
    r = subprocess.run([sys.executable, CHECK, root], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return r.returncode, r.stdout


def main():
    source = sys.argv[1]
    failures = []
    for case in CASES:
        name, first, second, repeated = case[:4]
        paths = case[4:] or ("engine/model/A.cpp", "engine/model/B.cpp")
        with tempfile.TemporaryDirectory() as root:
            write(root, paths[0], first)
            write(root, paths[1], second)
            code, out = run(root)
            if repeated is None:
                if code != 0:
                    failures.append("%s: fails\n%s" % (name, out))
                continue
            if code == 0:
                failures.append("%s: passes\n%s" % (name, out))
            elif "'%s'" % repeated not in out or paths[0] not in out or paths[1] not in out:
                failures.append("%s: the failure does not name '%s' in %s and %s:\n%s"
                                % (name, repeated, paths[0], paths[1], out))
    code, out = run(source)
    if code != 0:
        failures.append("the source tree fails:\n" + out)
    for f in failures:
        print("FAIL " + f)
    if failures:
        return 1
    print("check_local_names: every planted repeat fails by name; the source tree passes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
