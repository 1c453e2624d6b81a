"""The exit status of a test whose oracle (a tool or module it checks
against) is missing: skipped on a developer's machine, a failure under
CI=true, where a missing oracle means a missing install step."""
import os

SKIP = 77


def missing(reason):
    if os.environ.get("CI") == "true":
        print("FAILED: %s (an oracle of this test is missing under CI=true)" % reason)
        return 1
    print("skipped: %s" % reason)
    return SKIP


def run_conversion_cases(cases, modules):
    """Runs a script test's cases: each (file name, make, check) makes its
    PDF, converts it with --pdf2pptx and checks the package; check returns
    the faults it found. Returns the test's exit status (77 or a failure,
    as missing() says, when a module in modules is missing)."""
    import argparse
    import subprocess
    import tempfile

    parser = argparse.ArgumentParser()
    parser.add_argument("--pdf2pptx", required=True)
    parser.add_argument("--keep", help="a folder to keep the files in")
    parser.add_argument("--only", help="run the case of this file name only")
    options = parser.parse_args()
    for module in modules:
        try:
            __import__(module)
        except ImportError:
            return missing("python module %s is not installed" % module)
    faults = []
    with tempfile.TemporaryDirectory() as temporary:
        work = options.keep or temporary
        for name, make, check in cases:
            if options.only and name != options.only:
                continue
            pdf = os.path.join(work, name)
            make(pdf)
            package = os.path.join(work, name + ".pptx")
            if os.path.exists(package):
                os.remove(package)  # the converter keeps a file it finds there
            subprocess.run([options.pdf2pptx, pdf, "-o", package], check=True, capture_output=True, timeout=300)
            found = check(pdf, package)
            print("%s: %s" % (name, "ok" if not found else "%d faults" % len(found)))
            faults += found
    for fault in faults:
        print(fault)
    return 1 if faults else 0
