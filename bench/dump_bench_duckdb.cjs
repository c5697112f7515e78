// DuckDB's side of dump_bench.py: node dump_bench_duckdb.cjs DIR, where DIR holds node_modules/@duckdb/node-api.
// Reads one JSON command a line from stdin and answers each with one JSON line, so that the benchmark can run
// DuckDB's work in turn with the others' on the same database, loaded once:
//   {"run": SQL}             runs a statement (CREATE TABLE, INSERT ... FROM read_csv) untimed: {"ok": true}
//   {"time": SQL}            runs it timed: {"wall": s, "cpu": s} (the whole process's CPU time over the run)
// DuckDB uses as many threads as it likes (both cores here), as in-process users would have it.
const path = require('path');
const readline = require('readline');
const [dir] = process.argv.slice(2);
const { DuckDBInstance } = require(path.join(dir, 'node_modules', '@duckdb', 'node-api'));

function cpuSeconds() {
    const u = process.cpuUsage();
    return (u.user + u.system) / 1e6;
}

(async () => {
    const instance = await DuckDBInstance.create(':memory:');
    const c = await instance.connect();
    const lines = readline.createInterface({ input: process.stdin });
    for await (const line of lines) {
        if (!line.trim())
            continue;
        const command = JSON.parse(line);
        try {
            if (command.run !== undefined) {
                await c.run(command.run);
                process.stdout.write(JSON.stringify({ ok: true }) + '\n');
            } else {
                const cpu = cpuSeconds();
                const start = process.hrtime.bigint();
                await c.run(command.time);
                const wall = Number(process.hrtime.bigint() - start) / 1e9;
                process.stdout.write(JSON.stringify({ wall, cpu: cpuSeconds() - cpu }) + '\n');
            }
        } catch (e) {
            process.stdout.write(JSON.stringify({ error: String(e && e.message || e) }) + '\n');
        }
    }
})().catch((e) => {
    process.stderr.write(String(e && e.stack || e));
    process.exit(1);
});
