#!/usr/bin/env python3
"""Tries real CSV files as a new user would, and counts the values that changed on the way.

For each file: structa-cli infer (with the file's options), create --rows with the draft, dump --as csv,
then every dumped value beside the file's own, read with Python's csv module. A value is the same when its
text is; rewritten when the text differs but the value does not (1.5 as 1.50 in a BCD of scale 2, 1e5 as
1e+05, a date in another form as YYYY-MM-DD, a date-time's blank as T); changed otherwise, which must never
be. A number whose text has a leading zero or a + sign is changed when it loses them: it was a code.
DuckDB's sniffer gives its column types beside infer's, through tools/duckdb_sniff.cjs, when
@duckdb/node-api is installed in --duckdb (skipped when it is not). Prints a Markdown table.

    python3 tools/real_csv.py [--cli build/cli/structa-cli] [--duckdb /tmp/structa-duckdb] \\
        FILE[::OPTION|OPTION...] ...

A file's options follow `::`, each word after a `|`, so that a word may hold blanks:
`stocks.csv::--date-format|%b %d %Y`.
"""
import argparse
import csv
import datetime
import decimal
import json
import os
import re
import subprocess
import sys
import tempfile

PLAIN_NUMBER = re.compile(r"^-?(0|[1-9][0-9]*)?(\.[0-9]*)?([eE][+-]?[0-9]+)?$")
MONTHS = ["jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"]
ZONE = re.compile(r"^(.*?)\s*(Z|z|[+-]\d\d(?::?\d\d)?|UTC|GMT)$")


def number(text):
    try:
        return decimal.Decimal(text)
    except (decimal.InvalidOperation, ValueError):
        return None


def strip_groups(text, options):
    """The number as the options read it: separators dropped, a decimal comma made a point."""
    if "--thousands" in options:
        sep = options[options.index("--thousands") + 1]
        for s in ([sep] if sep != " " else [" ", "\u00a0", "\u202f"]):
            text = text.replace(s, "")
    if "--decimal-comma" in options:
        text = text.replace(",", ".")
    return text


def parse_date(text, form):
    """A date in a --date-format form, as (year, month, day, h, m, s); None when it is none."""
    pattern, fields = "", []
    i = 0
    while i < len(form):
        c = form[i]
        if c == "%":
            d = form[i + 1]
            i += 2
            if d in "Ymd HMS".replace(" ", ""):
                pattern += r"(\d{4})" if d == "Y" else r"(\d{1,2})"
                fields.append(d)
            elif d == "y":
                pattern += r"(\d{2})"
                fields.append("y")
            elif d in "bB":
                pattern += r"([A-Za-z]+)"
                fields.append("b")
            else:
                pattern += re.escape(d)
            continue
        pattern += re.escape(c)
        i += 1
    m = re.fullmatch(pattern, text)
    if not m:
        return None
    parts = {"Y": 0, "m": 0, "d": 0, "H": 0, "M": 0, "S": 0}
    for f, v in zip(fields, m.groups()):
        if f == "y":
            parts["Y"] = int(v) + (2000 if int(v) < 69 else 1900)
        elif f == "b":
            parts["m"] = MONTHS.index(v[:3].lower()) + 1
        else:
            parts[f] = int(v)
    return parts


def same_moment(original, dumped, options):
    """Whether a date or date-time text means the dumped canonical one."""
    text = original
    zone = None
    m = ZONE.match(text) if ":" in text else None
    if m and "--time-zone" in options:
        text, zone = m.group(1), m.group(2)
    if "--date-format" in options:
        form = options[options.index("--date-format") + 1]
        date_part, rest = text, ""
        if "%H" not in form:
            for gap in [i for i, c in enumerate(text) if c in " T"] + [len(text)]:
                if parse_date(text[:gap], form):
                    date_part, rest = text[:gap], text[gap:]
                    break
        p = parse_date(date_part, form)
        if not p:
            return False
        text = "%04d-%02d-%02d" % (p["Y"], p["m"], p["d"])
        if "%H" in form:
            text += "T%02d:%02d:%02d" % (p["H"], p["M"], p["S"])
        text += rest
    try:
        value = datetime.datetime.fromisoformat(text.replace(" ", "T", 1) if len(text) > 10 else text)
        if zone and options[options.index("--time-zone") + 1].lower() == "utc":
            z = "+00:00" if zone in ("Z", "z", "UTC", "GMT") else zone
            if re.fullmatch(r"[+-]\d\d", z):
                z += ":00"
            elif re.fullmatch(r"[+-]\d{4}", z):
                z = z[:3] + ":" + z[3:]
            value = datetime.datetime.fromisoformat(value.isoformat() + z).astimezone(datetime.timezone.utc)
            value = value.replace(tzinfo=None)
        got = datetime.datetime.fromisoformat(dumped) if len(dumped) > 10 else datetime.datetime.fromisoformat(dumped)
        return value == got
    except ValueError:
        return False


def compare(original, dumped, options, null):
    """same, rewritten or changed."""
    if original == dumped:
        return "same"
    if original == "" or (null is not None and original == null):
        return "same" if dumped == "" else "changed"
    plain = strip_groups(original, options)
    a, b = number(plain), number(dumped)
    if a is not None and b is not None:
        return "rewritten" if a == b and PLAIN_NUMBER.match(plain) else "changed"
    return "rewritten" if dumped and same_moment(original, dumped, options) else "changed"


def run(args, **kw):
    return subprocess.run(args, capture_output=True, **kw)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", default="build/cli/structa-cli")
    parser.add_argument("--duckdb", default=os.environ.get("STRUCTA_DUCKDB", "/tmp/structa-duckdb"))
    parser.add_argument("files", nargs="+")
    a = parser.parse_args()
    wanted = []
    for given in a.files:
        path, _, opts = given.partition("::")
        wanted.append((path, opts.split("|") if opts else []))
    sniffed = {}
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "duckdb_sniff.cjs")
    if os.path.isdir(os.path.join(a.duckdb, "node_modules", "@duckdb", "node-api")):
        out = run(["node", script, a.duckdb] + [p for p, _ in wanted])
        sniffed = json.loads(out.stdout or b"{}")
    else:
        print("DuckDB skipped: no %s/node_modules/@duckdb/node-api" % a.duckdb, file=sys.stderr)
    print("| file | rows | infer drafted | DuckDB's sniffer | options needed | same / rewritten / changed |")
    print("|---|---|---|---|---|---|")
    with tempfile.TemporaryDirectory() as tmp:
        for path, options in wanted:
            name = os.path.basename(path)
            infer = run([a.cli, "infer", path] + options)
            duck = sniffed.get(path)
            duck_text = (duck["error"] if isinstance(duck, dict) else
                         ", ".join(t for _, t in duck) if duck else "")
            if infer.returncode != 0:
                first = infer.stderr.decode().splitlines()[0]
                print("| %s | | refused: %s | %s | %s | |" % (name, first.split("error: ")[-1], duck_text,
                                                              " ".join(options)))
                continue
            schema = infer.stdout.decode()
            types = [line.split(",")[1] + ("," + line.split(",")[2] if line.split(",")[2] != "0" and
                                           line.split(",")[1] in ("BCD",) else "")
                     for line in schema.splitlines() if line and not line.startswith("//")]
            delimiter = re.search(r"delimiter (tab|'(.)')", schema.splitlines()[0])
            delimiter = "\t" if delimiter.group(1) == "tab" else delimiter.group(2)
            schema_file = os.path.join(tmp, "s.schema")
            packet = os.path.join(tmp, "s.cds")
            with open(schema_file, "w", encoding="utf-8") as f:
                f.write(schema)
            create = run([a.cli, "create", schema_file, "--rows", path, "-o", packet, "-q"] + options)
            if create.returncode != 0:
                first = create.stderr.decode().splitlines()[0]
                print("| %s | | %s; create refused: %s | %s | %s | |" % (name, " ".join(types), first, duck_text,
                                                                        " ".join(options)))
                continue
            dump = run([a.cli, "dump", packet, "--as", "csv"])
            dumped = list(csv.reader(dump.stdout.decode("utf-8").splitlines(keepends=True)))
            with open(path, encoding="utf-8-sig", newline="") as f:
                rows = list(csv.reader(f, delimiter=delimiter))
            if "--no-header" not in options:
                rows = rows[1:]
            rows = [r for r in rows if r]
            null = options[options.index("--null") + 1] if "--null" in options else None
            counts = {"same": 0, "rewritten": 0, "changed": 0}
            examples = []
            for r, (want, got) in enumerate(zip(rows, dumped[1:])):
                for c, (w, g) in enumerate(zip(want, got)):
                    verdict = compare(w, g, options, null)
                    counts[verdict] += 1
                    if verdict == "changed" and len(examples) < 3:
                        examples.append("%s -> %s" % (w, g))
            if len(rows) != len(dumped) - 1:
                counts["changed"] += abs(len(rows) - len(dumped) + 1)
            print("| %s | %d | %s | %s | %s | %d / %d / %d%s |" % (
                name, len(rows), ", ".join(types), duck_text, " ".join(options) or "none", counts["same"],
                counts["rewritten"], counts["changed"], " (" + "; ".join(examples) + ")" if examples else ""))


if __name__ == "__main__":
    main()
