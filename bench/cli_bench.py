#!/usr/bin/env python3
"""Times structa-cli against what a user would pick instead, on the same files.

Makes a CSV of mixed types (integers, texts with non-ASCII, decimals, dates,
date-times, floats, nulls) and its schema, then runs, each as a whole process
under /usr/bin/time -v: structa-cli create --rows into each packet form;
sqlite3 importing the same CSV into a table of the same columns; a Python
standard-library script writing the same rows as XML; structa-cli convert and
dump --as csv and the table view of the result; structa-cli infer of the CSV beside a plain read
of it (cat), and whether create --rows takes the CSV with the drafted schema;
the binary packet into a SQLite database, by dump --as sql piped into sqlite3
and by convert -o .sqlite (the same rows checked in both). Prints a Markdown
table of wall times, ratios and peak memory. The table view beside --as csv
and convert beside the pipe are also run --turns times each, in turn, and
compared by their best and their median runs: one run of each can fall in
minutes of a different speed on a shared machine. So is create --rows (binary)
beside sqlite3's .import and, when @duckdb/node-api is installed in --duckdb
(npm install @duckdb/node-api there), DuckDB's read_csv of the same file into
an in-memory table (bench_csv_duckdb.cjs, its read alone, every core).

Then what refusals cost (create --rows must exit 1 on each): --bad rows of
refused integers beside as many accepted ones, and one value of --long-mib
MiB into STRING(20) (refused) beside the same into MEMO (stored). With
--refused-only, just these.

With --sqlite-only, just the SQLite runs: the pipe and convert -o .sqlite in
turns, then reading the database back (convert .sqlite --schema) beside
SQLite's own check of the whole file (sqlite3's PRAGMA quick_check, which
that read runs first) and a plain read of its bytes (cat); with --before CLI,
an older structa-cli's convert both ways in turn with this one's.

    python3 bench/cli_bench.py [--rows 1000000] [--cli build/cli/structa-cli] [--keep DIR]
                               [--bad 2000000] [--long-mib 500] [--refused-only] [--turns 5]
                               [--duckdb /tmp/structa-duckdb] [--import-only] [--other-cli PATH]
                               [--sqlite-only] [--before OLD-CLI]
"""
import json
import argparse
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

SCHEMA = """// the benchmark's eight fields
Id,INTEGER,0
Name,STRING,40
Qty,SMALLINT,0
Price,BCD,2
Born,DATE,0
Stamp,DATETIME,0
Ratio,FLOAT,0
Note,STRING,80
"""

SQL_TABLE = ('CREATE TABLE rows ("Id" INTEGER, "Name" TEXT, "Qty" INTEGER, "Price" TEXT, '
             '"Born" TEXT, "Stamp" TEXT, "Ratio" REAL, "Note" TEXT);')

NAMES = ["Ann", "Zoë", "Jürgen", "Łukasz", "東京", "Ørsted", "Renée", "Bob", "Ñandú", "Σωκράτης"]
WORDS = ["alpha", "beta", "gamma", "delta", "naïve", "café", "über", "smörgåsbord", "x", "long, with comma"]

# Bytes the dataset keeps per value of each fixed-size field, as the column store holds them.
FIXED_BYTES = {"Id": 4, "Qty": 4, "Price": 16, "Born": 4, "Stamp": 8, "Ratio": 8}


# --data orders: a table of the kind spreadsheets and statistics programs export, every text quoted, many
# with doubled quotes, commas and line breaks inside.
ORDERS_SCHEMA = """// orders, every text quoted
OrderId,INTEGER,0
Customer,STRING,60
City,STRING,40
Amount,BCD,2
Ordered,DATE,0
Shipped,DATETIME,0
Items,SMALLINT,0
Comment,MEMO,0
"""

ORDERS_SQL_TABLE = ('CREATE TABLE rows ("OrderId" INTEGER, "Customer" TEXT, "City" TEXT, "Amount" TEXT, '
                    '"Ordered" TEXT, "Shipped" TEXT, "Items" INTEGER, "Comment" TEXT);')

# The schema's types as DuckDB's read_csv takes them, for each --data.
DUCKDB_COLUMNS = {
    "mixed": {"Id": "INTEGER", "Name": "VARCHAR", "Qty": "SMALLINT", "Price": "DECIMAL(18,2)", "Born": "DATE",
              "Stamp": "TIMESTAMP", "Ratio": "DOUBLE", "Note": "VARCHAR"},
    "orders": {"OrderId": "INTEGER", "Customer": "VARCHAR", "City": "VARCHAR", "Amount": "DECIMAL(18,2)",
               "Ordered": "DATE", "Shipped": "TIMESTAMP", "Items": "SMALLINT", "Comment": "VARCHAR"},
}

CITIES = ["Berlin", "São Paulo", "Zürich", "New York, NY", "Kraków", "Reykjavík", "Osaka", "Cape Town"]
COMMENTS = ['leave at the door', 'call "before" delivery', 'gift, wrap it', 'fragile\r\nhandle with care',
            'no comment', '2" pipe, 3 pieces', 'rush order']


def make_orders_csv(path, rows):
    """Writes the orders CSV; returns the bytes of the dataset's values (texts as UTF-8)."""
    rnd = random.Random(2)
    values = 0
    quoted = lambda text: '"' + text.replace('"', '""') + '"'
    with open(path, "w", encoding="utf-8", newline="") as out:
        out.write('"OrderId","Customer","City","Amount","Ordered","Shipped","Items","Comment"\r\n')
        for i in range(rows):
            customer = "%s %s" % (rnd.choice(NAMES), rnd.choice(NAMES))
            city = rnd.choice(CITIES)
            amount = "%d.%02d" % (rnd.randrange(0, 100000), rnd.randrange(100))
            day = "%04d-%02d-%02d" % (rnd.randrange(2000, 2027), rnd.randrange(1, 13), rnd.randrange(1, 29))
            shipped = "%s %02d:%02d:%02d" % (day, rnd.randrange(24), rnd.randrange(60), rnd.randrange(60))
            items = str(rnd.randrange(1, 500))
            comment = rnd.choice(COMMENTS) if rnd.random() < 0.7 else ""
            fields = [str(i + 1), quoted(customer), quoted(city), amount, day, shipped.replace(" ", "T"), items,
                      quoted(comment) if comment else ""]
            out.write(",".join(fields) + "\r\n")
            values += len(customer.encode()) + len(city.encode()) + len(comment.encode()) + 4 + 16 + 4 + 8 + 4
    return values


def csv_field(text):
    if text == "" or any(c in text for c in ',"\r\n'):
        return '"' + text.replace('"', '""') + '"'
    return text


def make_csv(path, rows):
    """Writes the CSV; returns the bytes of the dataset's values (texts as UTF-8)."""
    rnd = random.Random(1)
    values = 0
    with open(path, "w", encoding="utf-8", newline="") as out:
        out.write("Id,Name,Qty,Price,Born,Stamp,Ratio,Note\r\n")
        for i in range(rows):
            name = "%s %s %d" % (rnd.choice(NAMES), rnd.choice(NAMES), rnd.randrange(1000))
            qty = "" if rnd.random() < 0.1 else str(rnd.randrange(-32768, 32768))
            price = "%d.%02d" % (rnd.randrange(-100000, 1000000), rnd.randrange(100))
            born = "%04d-%02d-%02d" % (rnd.randrange(1900, 2030), rnd.randrange(1, 13), rnd.randrange(1, 29))
            stamp = "%sT%02d:%02d:%02d" % (born, rnd.randrange(24), rnd.randrange(60), rnd.randrange(60))
            ratio = repr(rnd.uniform(-1e6, 1e6)) if rnd.random() < 0.9 else ""
            note = "" if rnd.random() < 0.2 else " ".join(rnd.choice(WORDS) for _ in range(rnd.randrange(1, 5)))
            # Null notes are empty unquoted values; the rest are texts.
            fields = [str(i), csv_field(name), qty, price, born, stamp, ratio, csv_field(note) if note else ""]
            out.write(",".join(fields) + "\r\n")
            values += len(name.encode()) + len(note.encode()) + sum(FIXED_BYTES.values())
    return values


PY_XML = r'''
import csv, sys
import xml.etree.ElementTree as ET
root = ET.Element("DATAPACKET", Version="2.0")
data = ET.SubElement(root, "ROWDATA")
with open(sys.argv[1], encoding="utf-8", newline="") as f:
    reader = csv.reader(f)
    header = next(reader)
    for row in reader:
        ET.SubElement(data, "ROW", {k: v for k, v in zip(header, row) if v != ""})
ET.ElementTree(root).write(sys.argv[2], encoding="utf-8", xml_declaration=True)
'''


def timed(label, command, stdin=None, stdout=None, code=0):
    """Runs a command under /usr/bin/time -v; returns (label, wall seconds, CPU seconds, peak MiB)."""
    full = ["/usr/bin/time", "-v"] + command
    with open(stdin or os.devnull, "rb") as inp, open(stdout or os.devnull, "wb") as outp:
        proc = subprocess.run(full, stdin=inp, stdout=outp, stderr=subprocess.PIPE, text=True, errors="replace")
    if proc.returncode != code:
        sys.exit("%s failed:\n%s" % (label, proc.stderr))
    wall = re.search(r"Elapsed \(wall clock\) time .*: (?:(\d+):)?(\d+):([\d.]+)", proc.stderr)
    seconds = int(wall.group(1) or 0) * 3600 + int(wall.group(2)) * 60 + float(wall.group(3))
    cpu = sum(float(re.search(r"%s time \(seconds\): ([\d.]+)" % kind, proc.stderr).group(1))
              for kind in ("User", "System"))
    peak_kib = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", proc.stderr).group(1))
    return label, seconds, cpu, peak_kib / 1024.0


def in_turn(first, second, turns):
    """Runs two timed() calls one after the other `turns` times: on a shared machine one run of each can
    fall in different minutes. Returns the ratios first / second of their best and of their median, (wall, CPU)."""
    a, b = [], []
    for _ in range(turns):
        a.append(first())
        b.append(second())
    ratio = lambda pick, i: pick([r[i] for r in a]) / pick([r[i] for r in b])
    return {"best": (ratio(min, 1), ratio(min, 2)), "median": (ratio(statistics.median, 1), ratio(statistics.median, 2))}


def refusals(cli, work, bad, long_mib):
    """What refused values cost beside accepted ones; returns timed() results."""
    path = lambda name: os.path.join(work, name)
    with open(path("refused.schema"), "w") as f:
        f.write("Id,INTEGER,0\nName,STRING,20\nNote,MEMO,0\n")
    with open(path("good-ids.csv"), "w") as f:
        f.write("Id\n" + "".join("%d\n" % i for i in range(bad)))
    with open(path("bad-ids.csv"), "w") as f:
        f.write("Id\n" + "".join("x%d\n" % i for i in range(bad)))
    for column in ("Name", "Note"):
        with open(path("long-%s.csv" % column), "w") as f:
            f.write(column + "\n")
            piece = "long value " * 95325  # 1 MiB less a few bytes
            for _ in range(long_mib):
                f.write(piece)
            f.write("\n")
    os.sync()
    run = lambda label, csv, code: timed(label, [cli, "create", path("refused.schema"), "-o", path("refused.cds"),
                                                 "--rows", path(csv)], code=code)
    return [
        run("create --rows, %d accepted integers" % bad, "good-ids.csv", 0),
        run("create --rows, %d refused integers" % bad, "bad-ids.csv", 1),
        run("create --rows, a %d MiB value into MEMO" % long_mib, "long-Note.csv", 0),
        run("create --rows, a %d MiB value into STRING(20), refused" % long_mib, "long-Name.csv", 1),
    ]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rows", type=int, default=1000000)
    parser.add_argument("--cli", default=os.path.join(os.path.dirname(__file__), "..", "build", "cli", "structa-cli"))
    parser.add_argument("--keep", help="folder to make the files in and keep (default: a temporary one)")
    parser.add_argument("--bad", type=int, default=2000000, help="rows of refused integers")
    parser.add_argument("--long-mib", type=int, default=500, help="MiB of the one long value")
    parser.add_argument("--refused-only", action="store_true", help="only what refusals cost")
    parser.add_argument("--turns", type=int, default=5,
                        help="runs of each, in turn, for the table beside CSV, convert beside the pipe and the "
                             "CSV import beside its peers")
    parser.add_argument("--duckdb", default="/tmp/structa-duckdb",
                        help="folder holding node_modules/@duckdb/node-api (skipped when absent)")
    parser.add_argument("--import-only", action="store_true",
                        help="only create --rows beside sqlite3's .import and DuckDB's read_csv, in turns")
    parser.add_argument("--other-cli", help="another build's structa-cli, whose create --rows joins the turns")
    parser.add_argument("--data", choices=["mixed", "orders"], default="mixed",
                        help="the CSV: mixed types (default), or orders with every text quoted")
    parser.add_argument("--sqlite-only", action="store_true", help="only the SQLite runs")
    parser.add_argument("--before", help="an older structa-cli, run in turn with this one by --sqlite-only")
    args = parser.parse_args()
    cli = os.path.abspath(args.cli)
    for tool in (cli, "/usr/bin/time", shutil.which("sqlite3")):
        if not tool or not os.access(tool, os.X_OK):
            sys.exit("missing: %s (build structa-cli; scripts/deps installs time and sqlite3)" % tool)

    work = args.keep or tempfile.mkdtemp(prefix="cli_bench.")
    os.makedirs(work, exist_ok=True)
    path = lambda name: os.path.join(work, name)
    if args.refused_only:
        print_refusals(refusals(cli, work, args.bad, args.long_mib))
        if not args.keep:
            shutil.rmtree(work)
        return
    if args.sqlite_only:
        sqlite_only(cli, args, work, path)
        if not args.keep:
            shutil.rmtree(work)
        return
    orders = args.data == "orders"
    with open(path("rows.schema"), "w") as f:
        f.write(ORDERS_SCHEMA if orders else SCHEMA)
    values = (make_orders_csv if orders else make_csv)(path("rows.csv"), args.rows)
    with open(path("import.sql"), "w") as f:
        f.write("%s\n.mode csv\n.import --skip 1 %s rows\n" % (ORDERS_SQL_TABLE if orders else SQL_TABLE,
                                                                  path("rows.csv")))
    with open(path("duckdb-columns.json"), "w") as f:
        json.dump(DUCKDB_COLUMNS[args.data], f)
    with open(path("py_xml.py"), "w") as f:
        f.write(PY_XML)
    if os.path.exists(path("rows.db")):
        os.remove(path("rows.db"))
    # The fresh CSV's pages go to disk now, not while the first program runs.
    os.sync()
    if args.import_only:
        csv_import_turns(cli, path, args.turns, args.duckdb, args.other_cli)
        if not args.keep:
            shutil.rmtree(work)
        return

    results = [
        timed("structa-cli create --rows, binary",
              [cli, "create", path("rows.schema"), "-o", path("rows.cds"), "--rows", path("rows.csv")]),
        timed("structa-cli create --rows, XML",
              [cli, "create", path("rows.schema"), "-o", path("rows.xml"), "--format", "xml", "--rows",
               path("rows.csv")]),
        timed("structa-cli create --rows, UTF-8 XML",
              [cli, "create", path("rows.schema"), "-o", path("rows-utf8.xml"), "--format", "xml-utf8", "--rows",
               path("rows.csv")]),
        timed("sqlite3 .import into a database file", ["sqlite3", "-batch", path("rows.db")], stdin=path("import.sql")),
        timed("Python stdlib CSV to XML (ElementTree)", [sys.executable, path("py_xml.py"), path("rows.csv"),
                                                         path("py.xml")]),
        timed("structa-cli convert binary to XML", [cli, "convert", path("rows.cds"), "-o", path("conv.xml"),
                                                    "--format", "xml"]),
        timed("structa-cli convert XML to binary", [cli, "convert", path("rows.xml"), "-o", path("conv.cds")]),
        timed("structa-cli dump --as csv of the binary", [cli, "dump", path("rows.cds"), "--as", "csv"],
              stdout=path("dump.csv")),
        timed("structa-cli dump (the table) of the binary", [cli, "dump", path("rows.cds")],
              stdout=path("dump.txt")),
        timed("cat of the CSV (a plain read, for infer)", ["cat", path("rows.csv")], stdout="/dev/null"),
        timed("structa-cli infer of the CSV", [cli, "infer", path("rows.csv")], stdout=path("inferred.schema")),
    ]
    results += sqlite_database(cli, path)
    by = {label: (sec, cpu) for label, sec, cpu, _ in results}
    sqlite = by["sqlite3 .import into a database file"]
    python = by["Python stdlib CSV to XML (ElementTree)"]
    mib_values = values / 1048576.0

    print("%d rows, CSV %.0f MiB, the dataset's values %.0f MiB (texts as UTF-8, fixed-size values as stored)\n"
          % (args.rows, os.path.getsize(path("rows.csv")) / 1048576.0, mib_values))
    print("| run | wall s | CPU s | vs sqlite3 | vs Python | peak MiB | peak / values |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for label, sec, cpu, mib in results:
        print("| %s | %.2f | %.2f | %.2f× | %.2f× | %.0f | %.2f |" % (
            label, sec, cpu, sqlite[0] / max(sec, 0.01), python[0] / max(sec, 0.01), mib, mib / mib_values))
    print("\nvs: how many times faster than the other program in wall time (above 1: this run is faster); "
          "CPU s is user plus system time, steadier than wall time on a shared machine.")
    table = in_turn(lambda: timed("table", [cli, "dump", path("rows.cds")], stdout=path("dump.txt")),
                    lambda: timed("csv", [cli, "dump", path("rows.cds"), "--as", "csv"], stdout=path("dump.csv")),
                    args.turns)
    print("the table beside --as csv, %d runs of each in turn: %.2f× the CPU time of the best, %.2f× of the medians "
          "(wall %.2f×, %.2f×)" % (args.turns, table["best"][1], table["median"][1], table["best"][0],
                                   table["median"][0]))
    check = subprocess.run(["cmp", "-s", path("rows.cds"), path("conv.cds")])
    print("binary, XML, binary gives the same bytes: %s" % ("yes" if check.returncode == 0 else "NO"))
    piped, direct = by[SQL_PIPE], by[SQL_CONVERT]
    same, off = same_tables(path)
    back = subprocess.run(["cmp", "-s", path("rows.cds"), path("back.cds")]).returncode == 0
    turns = in_turn(lambda: sql_pipe(cli, path), lambda: sql_convert(cli, path), args.turns)
    print("convert -o .sqlite is %.1f× as fast as dump --as sql piped into sqlite3 (wall; CPU %.1f×); in %d runs of "
          "each in turn, %.1f× of the best walls and %.1f× of the medians (CPU %.1f×, %.1f×); the same rows: %s "
          "(floats apart: %d, where sqlite3 read the script's literal one step off the double); the database "
          "read back gives the same packet: %s"
          % (piped[0] / direct[0], piped[1] / direct[1], args.turns, turns["best"][0], turns["median"][0],
             turns["best"][1], turns["median"][1], "yes" if same else "NO", off, "yes" if back else "NO"))
    drafted = subprocess.run([cli, "create", path("inferred.schema"), "-o", path("inferred.cds"), "--rows",
                              path("rows.csv")], stderr=subprocess.DEVNULL)
    print("create --rows with the schema infer drafted: %s" % ("done" if drafted.returncode == 0 else "FAILED"))
    print()
    csv_import_turns(cli, path, args.turns, args.duckdb, args.other_cli)
    print()
    print_refusals(refusals(cli, work, args.bad, args.long_mib))
    if not args.keep:
        shutil.rmtree(work)


def sqlite_import(path):
    if os.path.exists(path("rows.db")):
        os.remove(path("rows.db"))
    return timed("sqlite3 .import", ["sqlite3", "-batch", path("rows.db")], stdin=path("import.sql"))


def duckdb_import(path, duckdb):
    """DuckDB's read_csv into memory: (whole process as timed(), the read alone as wall and CPU seconds)."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bench_csv_duckdb.cjs")
    out = path("duckdb.json")
    whole = timed("DuckDB read_csv", ["node", script, duckdb, path("rows.csv"), path("duckdb-columns.json")],
                  stdout=out)
    with open(out) as f:
        read = json.load(f)
    return whole, (read["seconds"], read["cpu"], read["rows"])


def csv_import_turns(cli, path, turns, duckdb, other_cli=None):
    """create --rows (binary), sqlite3's .import and DuckDB's read_csv of the same CSV, one after the other
    `turns` times (another build's create --rows too, when given); each figure beside its peers, best and
    median."""
    has_duckdb = shutil.which("node") and os.path.isdir(os.path.join(duckdb, "node_modules", "@duckdb", "node-api"))
    ours, other, sqlite, duck_whole, duck_read = [], [], [], [], []
    for _ in range(turns):
        ours.append(timed("create", [cli, "create", path("rows.schema"), "-o", path("rows.cds"), "--rows",
                                     path("rows.csv")]))
        if other_cli:
            other.append(timed("other", [other_cli, "create", path("rows.schema"), "-o", path("other.cds"),
                                         "--rows", path("rows.csv")]))
        sqlite.append(sqlite_import(path))
        if has_duckdb:
            whole, read = duckdb_import(path, duckdb)
            duck_whole.append(whole)
            duck_read.append(read)
    best = lambda runs, i: min(r[i] for r in runs)
    median = lambda runs, i: statistics.median(r[i] for r in runs)
    csv_bytes = os.path.getsize(path("rows.csv"))
    print("CSV import, %d runs of each in turn (wall s; CPU s in brackets), best / median; peak RSS of the whole "
          "process (its lowest) and its ratio to the CSV's %.1f MiB:" % (turns, csv_bytes / 1048576))
    print("| run | best | median | create --rows is, best | median | peak MiB | peak / CSV |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    rows = [("structa-cli create --rows, binary (whole process)", ours)]
    if other_cli:
        rows.append(("%s create --rows, binary" % other_cli, other))
    rows.append(("sqlite3 .import into a file", sqlite))
    if has_duckdb:
        rows += [("DuckDB read_csv into memory (whole process)", duck_whole),
                 ("DuckDB read_csv into memory (the read alone)", [(None,) + r[:2] + (None,) for r in duck_read])]
    for label, runs in rows:
        peak = min(r[3] for r in runs) if len(runs[0]) > 3 and runs[0][3] is not None else None
        print("| %s | %.2f (%.2f) | %.2f (%.2f) | %.2f× | %.2f× | %s | %s |" % (
            label, best(runs, 1), best(runs, 2), median(runs, 1), median(runs, 2),
            best(runs, 1) / best(ours, 1), median(runs, 1) / median(ours, 1),
            "%.0f" % peak if peak is not None else "-",
            "%.2f" % (peak * 1048576 / csv_bytes) if peak is not None else "-"))
    if not has_duckdb:
        print("DuckDB skipped: no @duckdb/node-api in %s" % duckdb)
    else:
        print("DuckDB read %d rows" % duck_read[-1][2])
    if other_cli:
        same = subprocess.run(["cmp", "-s", path("rows.cds"), path("other.cds")]).returncode == 0
        print("the two builds wrote the same bytes: %s" % ("yes" if same else "NO"))


SQL_PIPE = "structa-cli dump --as sql, piped into sqlite3"
SQL_CONVERT = "structa-cli convert -o .sqlite"


def sql_pipe(cli, path):
    """The binary packet into a new SQLite database through the script and the sqlite3 shell."""
    if os.path.exists(path("piped.db")):
        os.remove(path("piped.db"))
    pipe = "%s dump %s --as sql | sqlite3 -batch %s" % (cli, path("rows.cds"), path("piped.db"))
    return timed(SQL_PIPE, ["bash", "-c", "set -o pipefail; " + pipe])


def sql_convert(cli, path):
    """The binary packet into a new SQLite database at once."""
    if os.path.exists(path("direct.sqlite")):
        os.remove(path("direct.sqlite"))
    return timed(SQL_CONVERT, [cli, "convert", path("rows.cds"), "-o", path("direct.sqlite"), "--table", "rows"])


def sqlite_database(cli, path):
    """The binary packet into a SQLite database: the script piped into sqlite3, then convert at once, then back."""
    return [
        sql_pipe(cli, path),
        sql_convert(cli, path),
        timed("structa-cli convert .sqlite --schema to binary",
              [cli, "convert", path("direct.sqlite"), "--table", "rows", "--schema", path("rows.schema"), "-o",
               path("back.cds")]),
    ]


def best_and_median(runs):
    """(best, median) wall and CPU seconds of timed() results."""
    walls, cpus = [r[1] for r in runs], [r[2] for r in runs]
    return min(walls), statistics.median(walls), min(cpus), statistics.median(cpus)


def sqlite_only(cli, args, work, path):
    """The SQLite runs alone, in turns: writing a database (the pipe, convert, and an older convert), reading it
    back (convert --schema, and an older one), SQLite's quick_check of the file and a plain read of it."""
    with open(path("rows.schema"), "w") as f:
        f.write(SCHEMA)
    make_csv(path("rows.csv"), args.rows)
    os.sync()
    timed("create --rows", [cli, "create", path("rows.schema"), "-o", path("rows.cds"), "--rows", path("rows.csv"), "-q"])
    clis = [("this", cli)] + ([("before", os.path.abspath(args.before))] if args.before else [])
    runs = {}

    def add(label, result):
        runs.setdefault(label, []).append(result)

    for _ in range(args.turns):
        add(SQL_PIPE, sql_pipe(cli, path))
        for name, program in clis:
            db = path("direct-%s.sqlite" % name)
            if os.path.exists(db):
                os.remove(db)
            add("convert -o .sqlite (%s)" % name,
                timed(name, [program, "convert", path("rows.cds"), "-o", db, "--table", "rows", "-q"]))
        add("sqlite3 PRAGMA quick_check", timed("check", ["sqlite3", path("direct-this.sqlite"), "PRAGMA quick_check;"],
                                                 stdout=path("check.txt")))
        add("cat of the database (a plain read)", timed("cat", ["cat", path("direct-this.sqlite")]))
        for name, program in clis:
            add("convert .sqlite --schema (%s)" % name,
                timed(name, [program, "convert", path("direct-this.sqlite"), "--table", "rows", "--schema",
                             path("rows.schema"), "-o", path("back-%s.cds" % name), "-q"]))
    with open(path("check.txt")) as f:
        verdict = f.read().strip()
    size = os.path.getsize(path("direct-this.sqlite")) / 1048576.0
    print("%d rows, database %.0f MiB; %d runs of each, in turn; quick_check says: %s\n" % (args.rows, size, args.turns,
                                                                                          verdict))
    print("| run | best wall s | median wall s | best CPU s | median CPU s | peak MiB |")
    print("|---|---:|---:|---:|---:|---:|")
    for label, results in runs.items():
        best, median, best_cpu, median_cpu = best_and_median(results)
        print("| %s | %.2f | %.2f | %.2f | %.2f | %.0f |" % (label, best, median, best_cpu, median_cpu,
                                                            max(r[3] for r in results)))
    same = all(subprocess.run(["cmp", "-s", path("rows.cds"), path("back-%s.cds" % name)]).returncode == 0
               for name, _ in clis)
    print("\nthe database read back gives the packet's bytes: %s" % ("yes" if same else "NO"))


def same_tables(path):
    """Whether both databases hold the same typed values in the same order, floats aside; and how many floats
    differ (by at most a unit in the last place)."""
    import sqlite3
    rows = [sqlite3.connect(path(db)).execute("SELECT * FROM rows ORDER BY rowid").fetchall()
            for db in ("piped.db", "direct.sqlite")]
    if len(rows[0]) != len(rows[1]) or not rows[0]:
        return False, 0
    off = 0
    for a, b in zip(*rows):
        if a[:6] + a[7:] != b[:6] + b[7:]:
            return False, off
        if a[6] != b[6]:
            if a[6] is None or b[6] is None or abs(a[6] - b[6]) > abs(b[6]) * 2.3e-16:
                return False, off
            off += 1
    return True, off


def print_refusals(results):
    print("| what refusals cost | wall s | CPU s | peak MiB |")
    print("|---|---:|---:|---:|")
    for label, sec, cpu, mib in results:
        print("| %s | %.2f | %.2f | %.0f |" % (label, sec, cpu, mib))


if __name__ == "__main__":
    main()
