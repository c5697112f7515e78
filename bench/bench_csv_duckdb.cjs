// DuckDB reading cli_bench.py's CSV into an in-memory table of the schema's types, on every core it is given:
// node bench_csv_duckdb.cjs DIR CSV COLUMNS, where DIR holds node_modules/@duckdb/node-api and COLUMNS is a JSON
// file of {"name": "DuckDB type", ...}. Prints {"seconds": wall, "cpu": CPU seconds, "rows": n} of the read
// alone (the process's start and DuckDB's opening left out).
const fs = require('fs');
const path = require('path');
const [dir, csv, columnsFile] = process.argv.slice(2);
const columns = JSON.parse(fs.readFileSync(columnsFile, 'utf8'));
const { DuckDBInstance } = require(path.join(dir, 'node_modules', '@duckdb', 'node-api'));

function cpuSeconds() {
    const u = process.cpuUsage();
    return (u.user + u.system) / 1e6;
}

(async () => {
    const instance = await DuckDBInstance.create(':memory:');
    const c = await instance.connect();
    const cpu = cpuSeconds();
    const start = process.hrtime.bigint();
    const types = Object.entries(columns).map(([name, type]) => `'${name}':'${type}'`).join(',');
    await c.run(`CREATE TABLE t AS SELECT * FROM read_csv('${csv}', header=true, quote='"', escape='"',
        columns={${types}})`);
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    const took = cpuSeconds() - cpu;
    const rows = await c.runAndReadAll('SELECT count(*) FROM t');
    process.stdout.write(JSON.stringify({ seconds, cpu: took, rows: Number(rows.getRows()[0][0]) }));
})().catch((e) => {
    process.stderr.write(String(e && e.stack || e));
    process.exit(1);
});
