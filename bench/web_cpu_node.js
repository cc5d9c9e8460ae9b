// SPDX-License-Identifier: MIT
// Runs bench-cpu's WebAssembly build under node: node --no-experimental-fetch web_cpu_node.js
// BENCH_JS CPU_TESTS_DIR. The test programs go into the module's memory file system at /cpu-tests.
"use strict";
const fs = require("fs");
const path = require("path");
const [, , benchJs, testsDir] = process.argv;
const Module = require(path.resolve(benchJs));
Module.onRuntimeInitialized = () => {
  Module.FS.mkdirTree("/cpu-tests/expected");
  for (const name of ["8080EXM.COM", "expected/8080EXM.txt"])
    Module.FS.writeFile("/cpu-tests/" + name, fs.readFileSync(path.join(testsDir, name)));
  process.exitCode = Module.callMain([]);
};
