#!/usr/bin/env python3
"""Prints the main figures of a `modhost validate --json FILE` run as a Markdown table, one row
per library: the checks' outcome, the CPU figures, sleep, denormal cost and memory."""
import json
import os
import sys


def figures(check):
    return {f["name"]: f["value"] for f in check["figures"]}


def number(value, digits=2):
    if value is None:
        return ""
    if isinstance(value, str):
        return value
    return f"{value:.{digits}f}" if abs(value) < 1000 and value != int(value) else f"{int(round(value))}"


def row(library):
    checks = {c["name"]: c for c in library["checks"]}
    failed = [c["name"] for c in library["checks"] if not c["passed"]]
    warned = [c["name"] for c in library["checks"] if c["passed"] and c["warnings"]]
    skipped = [c["name"] for c in library["checks"] if c.get("skipped")]
    passed = len(library["checks"]) - len(failed) - len(skipped)
    outcome = f"{passed} passed" + (f", failed: {', '.join(failed)}" if failed else "")
    outcome += f", warned: {', '.join(warned)}" if warned else ""
    cpu = figures(checks["cpu"]) if "cpu" in checks else {}
    sleep = figures(checks["status-and-sleep"]) if "status-and-sleep" in checks else {}
    denormal = figures(checks["denormal-cost"]) if "denormal-cost" in checks else {}
    life = figures(checks["lifecycle"]) if "lifecycle" in checks else {}
    ns = " / ".join(number(cpu.get(f"ns per sample, block {b}")) for b in (64, 256, 1024))
    to_sleep = sleep.get("samples to sleep after Static, block 256")
    tail = max((v for k, v in denormal.items() if k.startswith("ratio to noise, worst stretch")), default=None)
    return [
        os.path.splitext(os.path.basename(library["path"]))[0],
        outcome,
        ns,
        number(cpu.get("ns per call while idle, block 256"), 0),
        number(to_sleep, 0) if to_sleep is not None else "never",
        number(denormal.get("ratio to noise, subnormal input")),
        number(tail),
        number(life.get("allocations per cycle"), 0),
        number(life.get("bytes live while an instance is open (module and host)"), 0),
    ]


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: validation-table.py RUN.json")
    run = json.load(open(sys.argv[1]))
    header = ["module", "checks", "ns/sample at 48 kHz, block 64 / 256 / 1024", "ns/call idle (256)",
              "samples to sleep after Static (256)", "subnormal ÷ noise", "tail ÷ noise",
              "allocations per cycle", "bytes while open"]
    print(f"Seed {run['seed']}, strictness {run['strictness']}.\n")
    print("| " + " | ".join(header) + " |")
    print("|" + "|".join(["---"] * 2 + ["---:"] * (len(header) - 2)) + "|")
    for library in run["libraries"]:
        print("| " + " | ".join(row(library)) + " |")


main()
