#!/usr/bin/python3
"""Mutation pass: proves that the test suite notices small faults in the sound code and the framework.

Each mutant in scripts/mutants.txt changes one piece of text in one source file. The pass copies
the tree into build/mutate/tree (the working tree's sources are never touched), configures it
once (linux32, with tests), and then for every mutant applies it, rebuilds what changes, runs
every test that links or loads a rebuilt target, and reverts it. A mutant is

  killed        a test failed (or timed out) with it,
  did-not-build the compiler refused it (killed by the compiler, listed apart),
  survived      every test passed with it,
  stale         its text is not in the file (the code moved: the list needs updating).

The run fails (exit 1) on a stale mutant and on a survivor that the list does not mark as
equivalent (with the reason why it cannot change behaviour).

Which tests run: CMake's file API gives every target's artifact and dependencies, and ctest gives
every test's command. A test sees a target when the target is, or is a dependency (link or
build order) of, a target whose artifact the test's command names; modules that a test loads at
run time are build-order dependencies of its program, so a test sees every library it can load.
After the rebuild, the targets whose artifacts were rewritten are the ones the mutant can reach,
and every test that sees one of them runs, in rounds by how long each took in the clean run
(the quick ones first); a round runs only when none before it failed. A test that names no
artifact runs for every mutant. A test that fails on the unmutated copy (the comparison with a
win32 tree, which the copy does not have) is named and left out.

  mutate.py [FILTER]     the mutants whose name or file contains FILTER (all without one)
  mutate.py --list       name the mutants and check that each one's text stands once in its file
  mutate.py --self-test  the whole pass on a two-test project: one known-killed, one known-stale mutant
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MUTANTS_FILE = os.path.join(ROOT, "scripts", "mutants.txt")
JOBS = 6
# The tests that see a mutant run in rounds, those that took at most the first figure in the
# clean run first, then up to the second, then the rest, so that most mutants die early.
ROUNDS_SECONDS = (8.0, 15.0)


class Mutant:
    """One change: the occurrence-th place where find stands in path becomes replace."""

    def __init__(self, name, fields, where):
        self.name = name
        self.where = where
        self.path = fields.get("file", "")
        self.find = fields.get("find", "")
        self.replace = fields.get("into", "")
        self.why = fields.get("why", "")
        self.equivalent = fields.get("equivalent")
        self.occurrence = int(fields.get("occurrence", "1"))
        self.numbered = "occurrence" in fields
        self.tests = []  # the tests that saw it, once it has run
        missing = [key for key in ("file", "find", "into", "why") if not fields.get(key)]
        if missing:
            raise ValueError(f"{where}: mutant [{name}] lacks {', '.join(missing)}")
        if self.find == self.replace:
            raise ValueError(f"{where}: mutant [{name}] replaces its text with itself")

    def apply(self, text):
        """The mutated text, or None when the text to change is not there (the mutant is stale)."""
        count = text.count(self.find)
        if count == 0 or count < self.occurrence:
            return None
        start = -1
        for _ in range(self.occurrence):
            start = text.find(self.find, start + 1)
        return text[:start] + self.replace + text[start + len(self.find):]


def parse_mutants(path):
    """Blocks of `key: value` lines under a `[name]` header; `#` lines are comments."""
    mutants, names = [], set()
    name, fields, where = None, {}, None
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")

    def finish():
        if name is not None:
            if name in names:
                raise ValueError(f"{where}: mutant name [{name}] is used twice")
            names.add(name)
            mutants.append(Mutant(name, fields, where))

    for number, line in enumerate(lines, 1):
        if line.startswith("#") or not line.strip():
            continue
        if line.startswith("[") and line.rstrip().endswith("]"):
            finish()
            name, fields, where = line.strip()[1:-1], {}, f"{path}:{number}"
            continue
        key, sep, value = line.partition(": ")
        if not sep or name is None or key not in ("file", "find", "into", "why", "equivalent", "occurrence"):
            raise ValueError(f"{path}:{number}: expected `[name]` or `key: value`, got {line!r}")
        fields[key] = value
    finish()
    return mutants


def tracked_files(root):
    out = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"], cwd=root,
                         check=True, capture_output=True).stdout
    return sorted({p for p in out.decode().split("\0") if p and os.path.isfile(os.path.join(root, p))})


def sync_tree(root, tree):
    """Makes tree a copy of root's tracked and untracked-but-not-ignored files as they are now,
    rewriting only the files whose bytes differ, so that an unchanged file keeps its objects."""
    files = tracked_files(root)
    wanted = set(files)
    for path in files:
        source, target = os.path.join(root, path), os.path.join(tree, path)
        with open(source, "rb") as f:
            data = f.read()
        if os.path.exists(target):
            with open(target, "rb") as f:
                if f.read() == data:
                    continue
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)
        shutil.copymode(source, target)
    for directory, subdirs, names in os.walk(tree):
        relative = os.path.relpath(directory, tree)
        if relative == "." and "build" in subdirs:
            subdirs.remove("build")
        if relative.split(os.sep)[0] in ("build", "dist"):
            continue
        for name in names:
            path = os.path.normpath(os.path.join(relative, name))
            if path not in wanted:
                os.remove(os.path.join(directory, name))


class BuildGraph:
    """Targets of the copy's build (from CMake's file API) and the tests that see each."""

    def __init__(self, build):
        reply = os.path.join(build, ".cmake", "api", "v1", "reply")
        index = sorted(n for n in os.listdir(reply) if n.startswith("index-"))[-1]
        with open(os.path.join(reply, index)) as f:
            codemodel_file = json.load(f)["reply"]["client-mutate"]["codemodel-v2"]["jsonFile"]
        with open(os.path.join(reply, codemodel_file)) as f:
            codemodel = json.load(f)
        self.artifacts = {}  # target name -> absolute artifact paths
        dependencies = {}
        names = {}
        for configuration in codemodel["configurations"]:
            for entry in configuration["targets"]:
                with open(os.path.join(reply, entry["jsonFile"])) as f:
                    target = json.load(f)
                names[target["id"]] = target["name"]
                self.artifacts[target["name"]] = [
                    p["path"] if os.path.isabs(p["path"]) else os.path.join(build, p["path"])
                    for p in target.get("artifacts", [])]
                dependencies[target["name"]] = [d["id"] for d in target.get("dependencies", [])]
        self.dependencies = {name: {names[i] for i in ids} for name, ids in dependencies.items()}
        shown = json.loads(subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, check=True,
                                          capture_output=True, text=True).stdout)
        self.sees = {}  # test name -> every target it can reach
        # CTest's number of each test (its place in the list, from 1): test names carry
        # characters a -R pattern would read as its own, so tests are chosen by number.
        self.numbers = {test["name"]: number for number, test in enumerate(shown["tests"], 1)}
        for test in shown["tests"]:
            words = test.get("command", [])
            named = {t for t, paths in self.artifacts.items()
                     if any(p and any(p == w or w.endswith("=" + p) for w in words) for p in paths)}
            self.sees[test["name"]] = self.closure(named)
        self.unbound = sorted(t for t, seen in self.sees.items() if not seen)

    def closure(self, targets):
        seen, todo = set(), list(targets)
        while todo:
            t = todo.pop()
            if t not in seen:
                seen.add(t)
                todo.extend(self.dependencies.get(t, ()))
        return seen

    def stamps(self):
        result = {}
        for target, paths in self.artifacts.items():
            result[target] = tuple(os.stat(p).st_mtime_ns if os.path.exists(p) else 0 for p in paths)
        return result

    def tests_seeing(self, targets):
        # A test that names no artifact of the build cannot be placed, so it always runs.
        return sorted(t for t, seen in self.sees.items() if seen & targets or not seen)


class Workspace:
    """Where a pass works: the sources it copies (root), the copy (tree), the copy's build tree,
    the command that configures the copy there, and the log of every build and test."""

    def __init__(self, root, work, build_subdir, configure):
        self.root = root
        self.tree = os.path.join(work, "tree")
        self.build = os.path.join(self.tree, build_subdir)
        self.configure = configure
        self.log = os.path.join(work, "mutate.log")


def project_workspace():
    return Workspace(ROOT, os.path.join(ROOT, "build", "mutate"), os.path.join("build", "linux32"),
                     ["cmake", "--preset", "linux32", "-DBUILD_TESTING=ON"])


def run(command, cwd, log, timeout=None):
    with open(log, "a") as out:
        out.write(f"\n$ {' '.join(command)}\n")
        out.flush()
        try:
            return subprocess.run(command, cwd=cwd, stdout=out, stderr=subprocess.STDOUT, timeout=timeout).returncode
        except subprocess.TimeoutExpired:
            return -1


def build(ws):
    return run(["cmake", "--build", ws.build, "-j", str(JOBS)], ws.tree, ws.log) == 0


def ctest(ws, tests, timeout, stop=True):
    """True when every named test passes. With stop, ctest stops at the first failing test and
    gtest stops a program at its first failure."""
    if not tests:
        return True
    chosen = "0,0,0," + ",".join(str(n) for n in sorted(ws.numbers[t] for t in tests))
    env = dict(os.environ, GTEST_FAIL_FAST="1") if stop else dict(os.environ)
    command = ["ctest", "-j", str(JOBS), "-I", chosen, "--timeout", str(timeout), "--output-on-failure"]
    with open(ws.log, "a") as out:
        out.write(f"\n$ {' '.join(command)}\n")
        out.flush()
        return subprocess.run(command + (["--stop-on-failure"] if stop else []), cwd=ws.build, stdout=out,
                              stderr=subprocess.STDOUT, env=env).returncode == 0


def failed_tests(build_dir):
    path = os.path.join(build_dir, "Testing", "Temporary", "LastTestsFailed.log")
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [line.strip().split(":", 1)[1] for line in f if ":" in line]


def test_durations(build_dir):
    """Seconds each test took in the last ctest run of the tree."""
    durations = {}
    path = os.path.join(build_dir, "Testing", "Temporary", "CTestCostData.txt")
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 3:
                    durations[parts[0]] = float(parts[2])
    return durations


class PassFailed(Exception):
    """The unmutated copy could not be configured or built: no mutant can be judged."""


def prepare_tree(ws):
    print(f"== copying the tree into {ws.tree}", flush=True)
    os.makedirs(ws.tree, exist_ok=True)
    sync_tree(ws.root, ws.tree)
    query = os.path.join(ws.build, ".cmake", "api", "v1", "query", "client-mutate")
    os.makedirs(query, exist_ok=True)
    open(os.path.join(query, "codemodel-v2"), "w").close()
    if not os.path.exists(os.path.join(ws.build, "CMakeCache.txt")):
        print(f"== configuring: {' '.join(ws.configure)}", flush=True)
        if run(ws.configure, ws.tree, ws.log) != 0:
            raise PassFailed(f"configuring the copy failed; see {ws.log}")
    elif run(["cmake", ws.build], ws.tree, ws.log) != 0:  # the build files follow a changed CMakeLists
        raise PassFailed(f"configuring the copy failed; see {ws.log}")
    print("== building the unmutated copy", flush=True)
    if not build(ws):
        raise PassFailed(f"the unmutated copy does not build; see {ws.log}")


def mutation_pass(ws, mutants):
    prepare_tree(ws)
    graph = BuildGraph(ws.build)
    ws.numbers = graph.numbers
    every_test = sorted(graph.sees)
    # The copy has no win32 tree, so a test that holds the linux32 libraries against the win32
    # DLLs of the same sources fails here and is left out: DLLs of the unmutated sources would
    # only tell a mutant from the original, which is no test of the behaviour.
    print(f"== the whole suite on the unmutated copy ({len(every_test)} tests)", flush=True)
    if not ctest(ws, every_test, 600, stop=False):
        failing = failed_tests(ws.build)
        print(f"   left out, as they fail on the unmutated copy too (see {ws.log}): {', '.join(failing)}",
              flush=True)
        for name in failing:
            graph.sees.pop(name, None)
    durations = test_durations(ws.build)
    timeout = int(max(120, 4 * max(durations.values(), default=30)))
    if graph.unbound:
        print(f"   tests that name no target of the build (they run for every mutant): {', '.join(graph.unbound)}")

    results = []
    mutants = sorted(mutants, key=lambda m: m.path)  # one file's mutants rebuild the same targets
    for number, mutant in enumerate(mutants, 1):
        started = time.time()
        source = os.path.join(ws.tree, mutant.path)
        label = f"[{number}/{len(mutants)}] {mutant.name} ({mutant.path})"
        original = open(source, encoding="utf-8").read() if os.path.exists(source) else ""
        mutated = mutant.apply(original)
        if mutated is None:
            results.append((mutant, "stale", "its text is not in the file", 0.0))
            print(f"{label}: stale", flush=True)
            continue
        with open(ws.log, "a") as out:
            out.write(f"\n==== mutant {label}\n")
        before = graph.stamps()
        try:
            with open(source, "w", encoding="utf-8") as f:
                f.write(mutated)
            if not build(ws):
                outcome, detail = "did-not-build", "the compiler refused it"
            else:
                after = graph.stamps()
                rebuilt = {t for t in after if after[t] != before[t]}
                tests = graph.tests_seeing(rebuilt)
                rounds, left = [], tests
                for limit in ROUNDS_SECONDS + (float("inf"),):
                    rounds.append([t for t in left if durations.get(t, 0.0) <= limit])
                    left = [t for t in left if t not in rounds[-1]]
                if not rebuilt:
                    outcome, detail = "survived", "no target was rebuilt: no build uses the text"
                elif not all(ctest(ws, r, timeout) for r in rounds):
                    outcome, detail = "killed", f"by {', '.join(failed_tests(ws.build))} (of {', '.join(tests)})"
                else:
                    outcome, detail = "survived", f"tests that see it (all passed): {', '.join(tests)}"
        finally:
            with open(source, "w", encoding="utf-8") as f:
                f.write(original)
        # The next mutant's rebuild also rebuilds what the revert touched; rebuild now when it is
        # in another file, so that its test selection is not widened by this one.
        if number == len(mutants) or mutants[number].path != mutant.path:
            build(ws)
        seconds = time.time() - started
        results.append((mutant, outcome, detail, seconds))
        mutant.tests = tests if outcome in ("killed", "survived") else []
        mark = " (equivalent)" if outcome == "survived" and mutant.equivalent else ""
        print(f"{label}: {outcome}{mark} in {seconds:.0f} s; {detail}", flush=True)
    return results


def report(results, seconds):
    """Lists the survivors, the stale mutants and those that did not build, then the summary.
    Fails on a stale mutant, a survivor without an equivalent mark, or a mark that a test
    disproved by killing its mutant."""
    counts = {k: 0 for k in ("killed", "did-not-build", "survived", "stale")}
    for _, outcome, _, _ in results:
        counts[outcome] += 1
    equivalent = sum(1 for m, o, _, _ in results if o == "survived" and m.equivalent)
    disproved = [m for m, o, _, _ in results if o == "killed" and m.equivalent]
    print()
    for mutant, outcome, _, _ in results:
        if outcome in ("survived", "stale", "did-not-build"):
            note = f"  equivalent: {mutant.equivalent}" if outcome == "survived" and mutant.equivalent else ""
            print(f"{outcome.upper():13} [{mutant.name}] {mutant.path}: {mutant.find!r} -> {mutant.replace!r}{note}")
    for mutant in disproved:
        print(f"{'WRONG MARK':13} [{mutant.name}] is marked equivalent, but a test killed it")
    print(f"\n{len(results)} mutants: {counts['killed']} killed, {counts['did-not-build']} did not build, "
          f"{counts['survived']} survived ({equivalent} marked equivalent), {counts['stale']} stale; "
          f"{seconds / 60:.1f} min")
    unexplained = counts["survived"] - equivalent
    return 1 if unexplained or counts["stale"] or disproved else 0


def check_list(mutants, root):
    """Stale and ambiguous mutants against root's files, without building anything."""
    problems = []
    for mutant in mutants:
        path = os.path.join(root, mutant.path)
        text = open(path, encoding="utf-8").read() if os.path.exists(path) else ""
        count = text.count(mutant.find)
        if count < mutant.occurrence:
            problems.append((mutant, "stale"))
        elif count > 1 and not mutant.numbered:
            problems.append((mutant, f"ambiguous: its text stands {count} times; give an occurrence"))
    return problems


SMOKE_PROJECT = {
    "CMakeLists.txt": """cmake_minimum_required(VERSION 3.16)
project(smoke CXX)
enable_testing()
add_library(clip STATIC clip.cpp)
add_executable(clip_test clip_test.cpp)
target_link_libraries(clip_test clip)
add_test(NAME clip_test COMMAND clip_test)
add_executable(other_test other_test.cpp)
add_test(NAME other_test COMMAND other_test)
""",
    "clip.cpp": "float clip(float x) { return x > 0.5f ? 0.5f : x; }\n",
    "clip_test.cpp": "float clip(float x);\nint main() { return clip(0.75f) == 0.5f && clip(0.25f) == 0.25f ? 0 : 1; }\n",
    "other_test.cpp": "int main() { return 0; }\n",
    "mutants.txt": """# two mutants of clip.cpp
[known-killed]
file: clip.cpp
find: x > 0.5f
into: x < 0.5f
why: the clip's comparison turned round

[known-stale]
file: clip.cpp
find: x >= 0.5f
into: x > 0.5f
why: text that is not in the file
""",
}


def self_test():
    """The whole pass on a project of two tests and two mutants: the known-killed one must be
    killed by the one test that links its code and leave the copy as it was, the known-stale one
    must be found stale, and the sources must stay untouched. Also reads the real list."""
    failures = []
    with tempfile.TemporaryDirectory() as directory:
        root = os.path.join(directory, "project")
        os.makedirs(root)
        for name, text in SMOKE_PROJECT.items():
            with open(os.path.join(root, name), "w") as f:
                f.write(text)
        subprocess.run(["git", "init", "-q", root], check=True)
        ws = Workspace(root, os.path.join(directory, "work"), "build",
                       ["cmake", "-S", ".", "-B", "build", "-DCMAKE_BUILD_TYPE=Release"])
        os.makedirs(os.path.dirname(ws.log))
        results = {m.name: (m, o) for m, o, _, _ in mutation_pass(ws, parse_mutants(os.path.join(root, "mutants.txt")))}
        killed, outcome = results["known-killed"]
        if outcome != "killed":
            failures.append(f"the known-killed mutant {outcome}")
        elif killed.tests != ["clip_test"]:
            failures.append(f"the known-killed mutant ran {killed.tests}, not clip_test alone")
        if results["known-stale"][1] != "stale":
            failures.append(f"the known-stale mutant {results['known-stale'][1]}")
        for name in ("clip.cpp", os.path.join("..", "work", "tree", "clip.cpp")):
            with open(os.path.join(root, name)) as f:
                if f.read() != SMOKE_PROJECT["clip.cpp"]:
                    failures.append(f"{os.path.normpath(name)} was left changed")
    real = parse_mutants(MUTANTS_FILE)
    moved = check_list(real, ROOT)
    if moved:
        print(f"self-test: note: {len(moved)} of the project's mutants need updating (./dev.sh mutate shows them)")
    for failure in failures:
        print("self-test:", failure)
    print(f"self-test: {'failed' if failures else 'passed'}")
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description="Mutation pass over the sound code and the framework.")
    parser.add_argument("filter", nargs="?", default="", help="only mutants whose name or file contains this")
    parser.add_argument("--list", action="store_true", help="list the mutants and check their places")
    parser.add_argument("--self-test", action="store_true", help="check the script on two known mutants")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    mutants = [m for m in parse_mutants(MUTANTS_FILE) if args.filter in m.name or args.filter in m.path]
    if not mutants:
        print(f"no mutant matches {args.filter!r}")
        return 2
    if args.list:
        problems = dict((m.name, why) for m, why in check_list(mutants, ROOT))
        for m in mutants:
            print(f"[{m.name}] {m.path}: {problems.get(m.name, 'ok')}")
        return 1 if problems else 0
    ambiguous = [(m, why) for m, why in check_list(mutants, ROOT) if why != "stale"]
    if ambiguous:
        for m, why in ambiguous:
            print(f"[{m.name}] {m.path}: {why}")
        return 2
    ws = project_workspace()
    os.makedirs(os.path.dirname(ws.log), exist_ok=True)
    open(ws.log, "w").close()
    print(f"== {len(mutants)} mutants; build and test output in {os.path.relpath(ws.log, ROOT)}", flush=True)
    started = time.time()
    try:
        results = mutation_pass(ws, mutants)
    except PassFailed as failure:
        print(failure)
        return 1
    return report(results, time.time() - started)


if __name__ == "__main__":
    sys.exit(main())
