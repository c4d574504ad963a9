// Checks JSON texts against a JSON Schema (draft 2020-12) of docs/schemas/ with ajv in strict mode,
// which refuses a schema that leaves anything to a validator's reading (a keyword whose type is not
// said, an unknown keyword, a "required" member that is not described).
//
// node validate_json_strict.js <node_modules folder> <schema file> <instance file>...
//
// Prints one line per instance, in the order given: "valid", or "invalid: <first reason>".
// Exit status 0 when every line was printed, 2 when strict mode refuses the schema itself.
"use strict";

const fs = require("fs");
const path = require("path");

const [modules, schemaFile, ...instances] = process.argv.slice(2);
const Ajv2020 = require(path.join(modules, "ajv/dist/2020")).default;

const read = (file) => JSON.parse(fs.readFileSync(file, "utf8"));
let validate;
try {
  validate = new Ajv2020({ strict: true, allErrors: false }).compile(read(schemaFile));
} catch (error) {
  console.error(`schema ${schemaFile}: ${error.message}`);
  process.exit(2);
}
for (const instance of instances) {
  if (validate(read(instance))) {
    console.log("valid");
  } else {
    const [first] = validate.errors;
    console.log(`invalid: ${first.instancePath || "/"} ${first.message}`.replace(/\n/g, " ").slice(0, 300));
  }
}
