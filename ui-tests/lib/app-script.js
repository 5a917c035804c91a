// The page's script as the program serves it at /app.js: the files in ui/app/
// joined in the order of their names, byte for byte, as the program's build
// joins them (src/app/embed_files.cmake).
'use strict';
const fs = require('node:fs');
const path = require('node:path');

const PARTS = path.join(__dirname, '..', '..', 'ui', 'app');

// The files' names in join order (names are ASCII, so this order is the
// byte order CMake sorts in).
function partNames() {
  return fs.readdirSync(PARTS).filter((name) => name.endsWith('.js')).sort();
}

function appScript() {
  return Buffer.concat(partNames().map((name) => fs.readFileSync(path.join(PARTS, name))));
}

module.exports = { PARTS, partNames, appScript };
