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
