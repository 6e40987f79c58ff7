#!/usr/bin/env node
// Packs frames with the texture packers game developers use, for compare.sh to
// set beside mozek-sheet's packed layout:
//
//   node pack-peers.js maxrects SIZES              maxrects-packer on the sizes
//                                                  ("W H" a line), padding 2
//   node pack-peers.js free-tex [--identical] LIST free-tex-packer-core on the
//                                                  PNG files (a path a line),
//                                                  trimmed, padding 2
//
// Prints one JSON line: {"fill", "bins", "width", "height", "seconds"}, fill
// being the frames' pixels over the sheets' (a frame stored once counts once),
// width and height the first sheet's, seconds the packing's alone, without
// starting Node and loading the modules. free-tex-packer-core runs each method
// of its MaxRectsPacker and the best fill is printed, with its "method".
'use strict';

const fs = require('fs');
const path = require('path');
const { createRequire } = require('module');
const { pathToFileURL } = require('url');

// The packers are installed beside the engine tests (scripts/install-deps).
const modules = path.join(__dirname, '..', 'tests', 'engine', 'node_modules');
const requireEngine = createRequire(path.join(modules, '..', 'package.json'));

const options = { padding: 2, maxSize: 8192 };

function lines(file) {
    return fs.readFileSync(file, 'utf8').split('\n').filter((l) => l.length > 0);
}

async function maxrects(sizesFile) {
    // Its package says "type": "module" but names a UMD bundle as its main file,
    // which neither require nor import can load; its ES module file works.
    const { MaxRectsPacker } = await import(pathToFileURL(path.join(modules, 'maxrects-packer', 'dist',
        'maxrects-packer.mjs')).href);
    const rects = lines(sizesFile).map((l) => {
        const [width, height] = l.split(/\s+/).map(Number);
        return { width, height };
    });
    const start = process.hrtime.bigint();
    const packer = new MaxRectsPacker(options.maxSize, options.maxSize, options.padding,
        { smart: true, pot: false, square: false, allowRotation: false, border: 0 });
    packer.addArray(rects);
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    const used = rects.reduce((sum, r) => sum + r.width * r.height, 0);
    const area = packer.bins.reduce((sum, b) => sum + b.width * b.height, 0);
    return { fill: used / area, bins: packer.bins.length, width: packer.bins[0].width,
             height: packer.bins[0].height, seconds };
}

async function freeTex(listFile, identical) {
    const { packAsync } = requireEngine('free-tex-packer-core');
    const methods = requireEngine('free-tex-packer-core/packers/MaxRectsPacker').methods;
    const files = lines(listFile);
    let best = null;
    for (const method of Object.values(methods)) {
        const start = process.hrtime.bigint();
        const images = files.map((f) => ({ path: f, contents: fs.readFileSync(f) }));
        const out = await packAsync(images, {
            textureName: 'peer', width: options.maxSize, height: options.maxSize, fixedSize: false,
            powerOfTwo: false, padding: options.padding, allowRotation: false, allowTrim: true,
            detectIdentical: identical, packer: 'MaxRectsPacker', packerMethod: method, exporter: 'JsonHash'
        });
        const seconds = Number(process.hrtime.bigint() - start) / 1e9;
        let used = 0, area = 0, width = 0, height = 0;
        const sheets = out.filter((f) => f.name.endsWith('.json')).map((f) => JSON.parse(f.buffer.toString()));
        for (const sheet of sheets) {
            // Repeats share their rectangle on the sheet.
            const seen = new Set();
            for (const frame of Object.values(sheet.frames)) {
                const r = frame.frame;
                const key = `${r.x},${r.y},${r.w},${r.h}`;
                if (seen.has(key)) continue;
                seen.add(key);
                used += frame.spriteSourceSize.w * frame.spriteSourceSize.h;
            }
            area += sheet.meta.size.w * sheet.meta.size.h;
        }
        if (sheets.length > 0) ({ w: width, h: height } = sheets[0].meta.size);
        const result = { fill: used / area, bins: sheets.length, width, height, seconds, method };
        if (best === null || result.bins < best.bins || (result.bins === best.bins && result.fill > best.fill)) {
            best = result;
        }
    }
    return best;
}

async function main() {
    const args = process.argv.slice(2);
    let result;
    if (args.length === 2 && args[0] === 'maxrects') {
        result = await maxrects(args[1]);
    } else if (args[0] === 'free-tex' && (args.length === 2 || (args.length === 3 && args[1] === '--identical'))) {
        result = await freeTex(args[args.length - 1], args.length === 3);
    } else {
        process.stderr.write('usage: pack-peers.js maxrects SIZES | free-tex [--identical] LIST\n');
        process.exit(2);
    }
    process.stdout.write(JSON.stringify(result) + '\n');
}

main().catch((e) => {
    process.stderr.write(`pack-peers.js: ${e && e.stack ? e.stack : e}\n`);
    process.exit(1);
});
