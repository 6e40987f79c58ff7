// What load-sheets.js and load-atlases.js share: images stood in for by their
// sizes, Phaser's texture code outside a browser, and the run that prints
// what was loaded.
'use strict';

const fs = require('fs');

// Width and height from a PNG's or a .bmp file's header.
function imageSize(file) {
    const head = Buffer.alloc(26);
    const fd = fs.openSync(file, 'r');
    try {
        fs.readSync(fd, head, 0, head.length, 0);
    } finally {
        fs.closeSync(fd);
    }
    if (head.toString('latin1', 1, 4) === 'PNG')
        return { width: head.readUInt32BE(16), height: head.readUInt32BE(20) };
    if (head.toString('latin1', 0, 2) === 'BM')
        return { width: head.readInt32LE(18), height: Math.abs(head.readInt32LE(22)) };
    throw new Error(`${file}: not a PNG or .bmp file`);
}

// Phaser's texture parsers, and a texture with a source of each of these
// sizes as its texture manager makes one. Loaded with what Phaser's texture
// code looks up of a browser.
function phaserTextures() {
    globalThis.window = globalThis;
    globalThis.HTMLCanvasElement = class {};
    globalThis.HTMLVideoElement = class {};
    globalThis.WebGLTexture = class {};
    const Texture = require('phaser/src/textures/Texture.js');
    return {
        parsers: require('phaser/src/textures/parsers'),
        texture: (sizes) => new Texture({ game: { config: {} } }, 'atlas', sizes, sizes[0].width, sizes[0].height),
    };
}

// A frame of a Phaser texture as both scripts print it: its rectangle on its
// sheet, the trim (null when it has none) and its whole size.
function phaserFrame(f) {
    return {
        frame: { x: f.cutX, y: f.cutY, w: f.cutWidth, h: f.cutHeight },
        trim: f.trimmed ? { x: f.x, y: f.y, w: f.width, h: f.height } : null,
        orig: { w: f.realWidth, h: f.realHeight },
    };
}

// Prints what load returns (or its promise gives) as JSON on one line; an
// error goes to standard error, with exit status 1.
function printLoaded(load) {
    Promise.resolve()
        .then(load)
        .then((loaded) => process.stdout.write(JSON.stringify(loaded) + '\n'))
        .catch((error) => {
            process.stderr.write(`${error.stack || error}\n`);
            process.exit(1);
        });
}

module.exports = { imageSize, phaserTextures, phaserFrame, printLoaded };
