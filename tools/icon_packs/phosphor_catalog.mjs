// Writes the icon catalog of the @phosphor-icons/core package (an ES module) as JSON, for the
// icon pack generator.
//
//   node phosphor_catalog.mjs <package folder> <output.json>
import { writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { pathToFileURL } from "node:url";

const [folder, output] = process.argv.slice(2);
const catalog = await import(pathToFileURL(resolve(folder, "dist/index.mjs")).href);
writeFileSync(output, JSON.stringify(catalog.icons));
