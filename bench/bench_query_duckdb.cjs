// The queries of bench_query in DuckDB on one thread: node bench_query_duckdb.cjs DIR CSV, where DIR holds
// node_modules/@duckdb/node-api. Prints {"sortInt": {"seconds": s, "rows": n}, ...}: CPU seconds, the best of
// three, each query's result materialised in DuckDB (not turned into JavaScript values).
const path = require('path');
const [dir, csv] = process.argv.slice(2);
const { DuckDBInstance } = require(path.join(dir, 'node_modules', '@duckdb', 'node-api'));

const like = "'%zebra-crossing%'";
const columns = ['ID', 'Name', 'Amount', 'Ratio', 'Born', 'Stamp', 'Qty', 'Price', 'Notes'];
const queries = {
    sortInt: 'SELECT rowid FROM t ORDER BY ID',
    sortDecimal: 'SELECT rowid FROM t ORDER BY Amount',
    sortDate: 'SELECT rowid FROM t ORDER BY Born',
    sortText: 'SELECT rowid FROM t ORDER BY Name',
    filterText: "SELECT rowid FROM t WHERE Name ILIKE '%berg%'",
    filterRange: 'SELECT rowid FROM t WHERE Amount >= -1000000.00 AND Amount <= 2500000.00',
    findLast: 'SELECT rowid FROM t WHERE ' + columns.map((c) => `CAST(${c} AS VARCHAR) ILIKE ${like}`).join(' OR ') +
        ' ORDER BY rowid LIMIT 1',
};

function cpuSeconds() {
    const u = process.cpuUsage();
    return (u.user + u.system) / 1e6;
}

(async () => {
    const instance = await DuckDBInstance.create(':memory:', { threads: '1' });
    const c = await instance.connect();
    await c.run('SET threads=1');
    await c.run(`CREATE TABLE t(ID INTEGER, Name VARCHAR, Amount DECIMAL(18,2), Ratio DOUBLE, Born DATE,
        Stamp TIMESTAMP, Qty SMALLINT, Price DECIMAL(18,4), Notes VARCHAR)`);
    await c.run(`INSERT INTO t SELECT * FROM read_csv('${csv}', header=false, quote='"', escape='"',
        columns={'ID':'INTEGER','Name':'VARCHAR','Amount':'DECIMAL(18,2)','Ratio':'DOUBLE','Born':'DATE',
        'Stamp':'TIMESTAMP','Qty':'SMALLINT','Price':'DECIMAL(18,4)','Notes':'VARCHAR'})`);
    const out = {};
    for (const [key, sql] of Object.entries(queries)) {
        let best = Infinity;
        let rows = 0;
        for (let i = 0; i < 3; ++i) {
            const start = cpuSeconds();
            const result = await c.run(sql);
            const took = cpuSeconds() - start;
            best = Math.min(best, took);
            rows = result.rowCount;
        }
        out[key] = { seconds: best, rows };
    }
    process.stdout.write(JSON.stringify(out));
})().catch((e) => {
    process.stderr.write(String(e && e.stack || e));
    process.exit(1);
});
