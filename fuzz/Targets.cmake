# The fuzz targets: fuzz/fuzz_<name>.cpp, seeds in fuzz/corpus/<name>/,
# dictionary fuzz/dict/<name>.dict, kept findings in fuzz/regressions/<name>/.
set(STRUCTA_FUZZ_TARGETS schema binary xml xml_utf8 roundtrip csv)
