#!/usr/bin/env python3
"""Times sorted and filtered dumps beside the unsorted dump, sqlite3 and DuckDB, in turns.

Two data sets, each made as a CSV and loaded once into a binary packet (structa-cli create --rows), a SQLite
database (the sqlite3 shell's .import) and, when npm has installed @duckdb/node-api into --duckdb DIR, an
in-memory DuckDB database (bench/dump_bench_duckdb.cjs, one process for the whole run):
  bench   cli_bench.py's eight fields (integers, names with non-ASCII letters, smallints with nulls, BCD
          decimals, dates, date-times, floats, notes)
  orders  an orders table of nine fields whose texts repeat: customers from 150,000, three statuses, five
          priorities, a thousand clerks, comments of three to twelve words

Each case is one dump: ours `structa-cli dump PACKET --as FORM [--sort ...] [--where ...]` as a whole process
(reading the packet included) to a file; sqlite3 `sqlite3 -csv -header DB "SELECT * FROM t ... ORDER BY ..."`
to a file, a whole process too; DuckDB `COPY (SELECT * FROM t ... ORDER BY ...) TO FILE (HEADER)` inside its
process, the table already in memory. The three run one after the other, --turns times; the tables give each
one's median wall and CPU seconds, our sorted dump over our unsorted one, and the others' time over ours.
Texts sort in en_US (LC_ALL=en_US.UTF-8, ICU's collation) unless the case says C; sqlite3 and DuckDB compare
bytes. With --base PATH an older structa-cli runs in the same turns, for figures before and after a change.

    python3 bench/dump_bench.py [--rows 1000000] [--cli build/cli/structa-cli] [--base OLD-CLI]
                                [--duckdb /tmp/structa-duckdb] [--turns 5] [--sets bench,orders] [--keep DIR]
"""
import argparse
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cli_bench  # noqa: E402  (the bench's CSV and schema)

ORDERS_SCHEMA = """// an orders table
OrderKey,INTEGER,0
Customer,STRING,25
Status,STRING,1
Total,BCD,2
Ordered,DATE,0
Priority,STRING,15
Clerk,STRING,15
ShipPriority,SMALLINT,0
Comment,STRING,79
"""
ORDERS_COLUMNS = ("OrderKey INTEGER, Customer VARCHAR, Status VARCHAR, Total DECIMAL(18,2), Ordered DATE, "
                  "Priority VARCHAR, Clerk VARCHAR, ShipPriority SMALLINT, Comment VARCHAR")
ORDERS_SQLITE = ('CREATE TABLE t ("OrderKey" INTEGER, "Customer" TEXT, "Status" TEXT, "Total" NUMERIC, '
                 '"Ordered" TEXT, "Priority" TEXT, "Clerk" TEXT, "ShipPriority" INTEGER, "Comment" TEXT);')
BENCH_COLUMNS = ("Id INTEGER, Name VARCHAR, Qty SMALLINT, Price DECIMAL(18,2), Born DATE, Stamp TIMESTAMP, "
                 "Ratio DOUBLE, Note VARCHAR")
BENCH_SQLITE = ('CREATE TABLE t ("Id" INTEGER, "Name" TEXT, "Qty" INTEGER, "Price" NUMERIC, "Born" TEXT, '
                '"Stamp" TEXT, "Ratio" REAL, "Note" TEXT);')

COMMENT_WORDS = ("furiously regular deposits sleep quickly final packages haggle carefully ironic accounts "
                 "boost blithely express requests nag pending theodolites wake slyly bold instructions among "
                 "the special foxes cajole silent pinto beans above unusual dependencies").split()
PRIORITIES = ["1-URGENT", "2-HIGH", "3-MEDIUM", "4-NOT SPECIFIED", "5-LOW"]


def make_orders(path, rows):
    rnd = random.Random(7)
    with open(path, "w", encoding="utf-8", newline="") as out:
        out.write("OrderKey,Customer,Status,Total,Ordered,Priority,Clerk,ShipPriority,Comment\r\n")
        for i in range(rows):
            comment = " ".join(rnd.choice(COMMENT_WORDS) for _ in range(rnd.randrange(3, 13)))[:79].rstrip()
            out.write("%d,Customer#%09d,%s,%d.%02d,%04d-%02d-%02d,%s,Clerk#%09d,0,%s\r\n" % (
                i * 4 + 1, rnd.randrange(1, 150001), rnd.choice("FOP"), rnd.randrange(900, 550000),
                rnd.randrange(100), rnd.randrange(1992, 1999), rnd.randrange(1, 13), rnd.randrange(1, 29),
                rnd.choice(PRIORITIES), rnd.randrange(1, 1001), comment))


# Per set: the cases as (label, form, sort, where, SQL's WHERE and ORDER BY, locale).
CASES = {
    "bench": [
        ("unsorted", "csv", "", "", "", "C.UTF-8"),
        ("by an integer (Id)", "csv", "Id", "", "ORDER BY Id", "C.UTF-8"),
        ("by a decimal (Price)", "csv", "Price", "", "ORDER BY Price", "C.UTF-8"),
        ("by a date (Born)", "csv", "Born", "", "ORDER BY Born", "C.UTF-8"),
        ("by a text (Name), en_US", "csv", "Name", "", "ORDER BY Name", "en_US.UTF-8"),
        ("by a text (Name), C", "csv", "Name", "", "ORDER BY Name", "C.UTF-8"),
        ("Qty > 0, by Price", "csv", "Price", "Qty > 0", "WHERE Qty > 0 ORDER BY Price", "C.UTF-8"),
        ("table, unsorted", "table", "", "", None, "C.UTF-8"),
        ("table, by Price", "table", "Price", "", None, "C.UTF-8"),
        ("sql, unsorted", "sql", "", "", None, "C.UTF-8"),
        ("sql, by Price", "sql", "Price", "", None, "C.UTF-8"),
    ],
    "orders": [
        ("unsorted", "csv", "", "", "", "C.UTF-8"),
        ("by a decimal (Total)", "csv", "Total", "", "ORDER BY Total", "C.UTF-8"),
        ("by a repeated text (Customer), en_US", "csv", "Customer", "", "ORDER BY Customer", "en_US.UTF-8"),
        ("by a long text (Comment), en_US", "csv", "Comment", "", "ORDER BY Comment", "en_US.UTF-8"),
        ("by Status, then -Total", "csv", "Status,-Total", "", "ORDER BY Status, Total DESC", "en_US.UTF-8"),
        ("Status = F, by Ordered", "csv", "Ordered", "Status = F", "WHERE Status = 'F' ORDER BY Ordered",
         "en_US.UTF-8"),
    ],
}


def run(command, out, env):
    """Runs a whole process, stdout to `out`; returns (wall s, CPU s)."""
    with open(out, "wb") as sink:
        start = time.perf_counter()
        proc = subprocess.Popen(command, stdout=sink, stderr=subprocess.PIPE, env=env)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        err = proc.stderr.read().decode(errors="replace")
        proc.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), err))
    return wall, usage.ru_utime + usage.ru_stime


class Duck:
    def __init__(self, folder):
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "dump_bench_duckdb.cjs")
        self.proc = subprocess.Popen(["node", script, folder], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True)

    def ask(self, **command):
        self.proc.stdin.write(json.dumps(command) + "\n")
        self.proc.stdin.flush()
        answer = json.loads(self.proc.stdout.readline())
        if "error" in answer:
            sys.exit("DuckDB: %s" % answer["error"])
        return answer

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rows", type=int, default=1000000)
    parser.add_argument("--cli", default=os.path.join(here, "..", "build", "cli", "structa-cli"))
    parser.add_argument("--base", help="an older structa-cli, run in the same turns")
    parser.add_argument("--duckdb", default=os.environ.get("STRUCTA_DUCKDB", "/tmp/structa-duckdb"))
    parser.add_argument("--turns", type=int, default=5)
    parser.add_argument("--sets", default="bench,orders")
    parser.add_argument("--cases", default="", help="only the cases whose label contains one of these (comma)")
    parser.add_argument("--keep", help="folder to make the files in and keep (default: a temporary one)")
    args = parser.parse_args()
    cli = os.path.abspath(args.cli)
    base = os.path.abspath(args.base) if args.base else None
    if not shutil.which("sqlite3"):
        sys.exit("missing: sqlite3 (scripts/deps installs it)")
    has_duck = os.path.isdir(os.path.join(args.duckdb, "node_modules", "@duckdb", "node-api"))
    if not has_duck:
        print("DuckDB skipped: no %s/node_modules/@duckdb/node-api" % args.duckdb)
    work = args.keep or tempfile.mkdtemp(prefix="dump_bench.")
    os.makedirs(work, exist_ok=True)
    path = lambda name: os.path.join(work, name)
    duck = Duck(args.duckdb) if has_duck else None
    env = dict(os.environ)
    wanted = [w for w in args.cases.split(",") if w]

    for data in args.sets.split(","):
        csv, schema, packet, db = (path(data + suffix) for suffix in (".csv", ".schema", ".cds", ".db"))
        if not os.path.exists(packet):
            if data == "bench":
                cli_bench.make_csv(csv, args.rows)
                text, sqlite_table, duck_columns = cli_bench.SCHEMA, BENCH_SQLITE, BENCH_COLUMNS
            else:
                make_orders(csv, args.rows)
                text, sqlite_table, duck_columns = ORDERS_SCHEMA, ORDERS_SQLITE, ORDERS_COLUMNS
            with open(schema, "w") as f:
                f.write(text)
            subprocess.run([cli, "create", schema, "-o", packet, "--rows", csv], check=True)
            if os.path.exists(db):
                os.remove(db)
            subprocess.run(["sqlite3", "-batch", db], input="%s\n.mode csv\n.import --skip 1 %s t\n"
                           % (sqlite_table, csv), text=True, check=True)
        else:
            duck_columns = BENCH_COLUMNS if data == "bench" else ORDERS_COLUMNS
        if duck:
            duck.ask(run="DROP TABLE IF EXISTS t")
            duck.ask(run="CREATE TABLE t(%s)" % duck_columns)
            duck.ask(run="INSERT INTO t SELECT * FROM read_csv('%s', header=true, quote='\"', escape='\"', "
                         "columns={%s})" % (csv, ", ".join("'%s': '%s'" % tuple(c.split(" ", 1))
                                                            for c in duck_columns.split(", "))))
        os.sync()

        results = []
        for label, form, sort, where, sql, locale in CASES[data]:
            if wanted and not any(w in label for w in wanted):
                continue
            env["LC_ALL"] = locale
            command = lambda program: ([program, "dump", packet, "--as", form] + (["--sort", sort] if sort else [])
                                       + (["--where", where] if where else []))
            times = {"ours": [], "base": [], "sqlite3": [], "DuckDB": []}
            for _ in range(args.turns):
                times["ours"].append(run(command(cli), path("ours.out"), env))
                if base:
                    times["base"].append(run(command(base), path("base.out"), env))
                if sql is not None:
                    times["sqlite3"].append(run(["sqlite3", "-csv", "-header", db, "SELECT * FROM t %s" % sql],
                                                path("sqlite.out"), env))
                    if duck:
                        out = path("duck.csv")
                        answer = duck.ask(time="COPY (SELECT * FROM t %s) TO '%s' (HEADER)" % (sql, out))
                        times["DuckDB"].append((answer["wall"], answer["cpu"]))
            if base and not same_file(path("ours.out"), path("base.out")):
                print("  %s: the output differs from the base's" % label)
            med = {k: (statistics.median(w for w, _ in v), statistics.median(c for _, c in v)) if v else None
                   for k, v in times.items()}
            results.append((label, form, med))
            print("%s %s: %s" % (data, label, ", ".join("%s %.3f/%.3f" % (k, *m) for k, m in med.items() if m)),
                  flush=True)
        report(data, args, results, base is not None)
    if duck:
        duck.close()
    if not args.keep:
        shutil.rmtree(work)


def same_file(a, b):
    return subprocess.run(["cmp", "-s", a, b]).returncode == 0


def report(data, args, results, with_base):
    unsorted = {form: med["ours"] for label, form, med in results if label.endswith("unsorted")}
    based = {form: med["base"] for label, form, med in results if label.endswith("unsorted") and med["base"]}
    print("\n%s data, %d rows, median of %d turns, seconds wall / CPU (ours and sqlite3: whole processes, "
          "reading the packet or database included; DuckDB: the COPY alone, in its process)\n"
          % (data, args.rows, args.turns))
    head = "| dump | ours | ours / unsorted |"
    if with_base:
        head += " before | before / unsorted |"
    head += " sqlite3 | DuckDB | vs sqlite3 | vs DuckDB |"
    print(head)
    print("|" + "---|" * (head.count("|") - 1))
    for label, form, med in results:
        ours = med["ours"]
        cells = [label, "%.3f / %.3f" % ours,
                 "%.2f× / %.2f×" % (ours[0] / unsorted[form][0], ours[1] / unsorted[form][1])
                 if form in unsorted else ""]
        if with_base:
            b = med["base"]
            cells += ["%.3f / %.3f" % b, "%.2f× / %.2f×" % (b[0] / based[form][0], b[1] / based[form][1])
                      if form in based else ""]
        for peer in ("sqlite3", "DuckDB"):
            cells.append("%.3f / %.3f" % med[peer] if med[peer] else "-")
        for peer in ("sqlite3", "DuckDB"):
            cells.append("%.2f×" % (med[peer][0] / ours[0]) if med[peer] else "-")
        print("| " + " | ".join(cells) + " |")
    print("\nours / unsorted: the sorted dump's time over the unsorted one's (wall / CPU); vs: the other's wall "
          "time over ours (above 1: ours is faster).\n", flush=True)


if __name__ == "__main__":
    main()
