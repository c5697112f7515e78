// The column types DuckDB's CSV sniffer chooses for each file, for comparison with structa-cli infer:
// node duckdb_sniff.cjs DIR FILE..., where DIR holds node_modules/@duckdb/node-api. Prints one JSON object,
// {"FILE": [["name", "TYPE"], ...] or {"error": "..."}, ...}.
const path = require('path');
const [dir, ...files] = process.argv.slice(2);
const { DuckDBInstance } = require(path.join(dir, 'node_modules', '@duckdb', 'node-api'));

(async () => {
    const instance = await DuckDBInstance.create(':memory:', { threads: '1' });
    const c = await instance.connect();
    const out = {};
    for (const file of files) {
        try {
            const quoted = "'" + file.replace(/'/g, "''") + "'";
            const reader = await c.runAndReadAll(`DESCRIBE SELECT * FROM read_csv(${quoted})`);
            out[file] = reader.getRows().map((row) => [String(row[0]), String(row[1])]);
        } catch (e) {
            out[file] = { error: String(e.message || e).split('\n')[0] };
        }
    }
    process.stdout.write(JSON.stringify(out));
})();
