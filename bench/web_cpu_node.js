// SPDX-License-Identifier: MIT
// Runs bench-cpu's WebAssembly build under node: node --no-experimental-fetch web_cpu_node.js
// BENCH_JS CPU_TESTS_DIR. The test programs go into the module's memory file system at /cpu-tests. The
// process's CPU time of the run is printed last (WebAssembly's own CPU clock reads zero).
"use strict";
const fs = require("fs");
const path = require("path");
const [, , benchJs, testsDir] = process.argv;
const Module = require(path.resolve(benchJs));
Module.onRuntimeInitialized = () => {
  Module.FS.mkdirTree("/cpu-tests/expected");
  for (const name of ["8080EXM.COM", "expected/8080EXM.txt"])
    Module.FS.writeFile("/cpu-tests/" + name, fs.readFileSync(path.join(testsDir, name)));
  const before = process.cpuUsage();
  process.exitCode = Module.callMain([]);
  const used = process.cpuUsage(before);
  console.log("process cpu seconds: " + ((used.user + used.system) / 1e6).toFixed(3));
};
