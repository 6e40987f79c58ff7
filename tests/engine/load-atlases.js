#!/usr/bin/env node
// Loads an engine's own atlas format with that engine's parser and prints, as
// JSON, what it made of it:
//
//   node load-atlases.js spine DATA.atlas       spine-core's TextureAtlas: its
//                                               pages and regions
//   node load-atlases.js starling DATA.xml...   Phaser 3's atlasXML parser, one
//                                               texture source for each file
//
// spine: {"pages": [{"name", "width", "height", "filter"}], "regions": [{"page",
// "name", "index", "x", "y", "width", "height", "offsetX", "offsetY",
// "originalWidth", "originalHeight"}]}.
// starling: {"sheets": [{"image", "frames": [{"key", "frame", "trim", "orig"}]}]}
// as load-sheets.js gives Phaser's frames. Images are stood in for by their
// sizes; nothing is drawn.
'use strict';

const fs = require('fs');
const path = require('path');
const { imageSize, phaserTextures, phaserFrame, printLoaded } = require('./engine-setup.js');

async function loadSpine(atlasPath) {
    const { TextureAtlas } = await import('@esotericsoftware/spine-core');
    const atlas = new TextureAtlas(fs.readFileSync(atlasPath, 'utf8'));
    return {
        pages: atlas.pages.map((p) => ({ name: p.name, width: p.width, height: p.height,
                                         filter: [p.minFilter, p.magFilter] })),
        regions: atlas.regions.map((r) => ({
            page: atlas.pages.indexOf(r.page), name: r.name, index: r.index,
            x: r.x, y: r.y, width: r.width, height: r.height,
            offsetX: r.offsetX, offsetY: r.offsetY, originalWidth: r.originalWidth, originalHeight: r.originalHeight,
        })),
    };
}

function loadStarling(files) {
    // The browser's XML parser: xmldom's, with attributes also reachable by
    // name as a browser's are.
    const { DOMParser } = require('@xmldom/xmldom');
    const phaser = phaserTextures();
    const { AtlasXML } = phaser.parsers;

    const documents = files.map((file) => {
        const xml = new DOMParser().parseFromString(fs.readFileSync(file, 'utf8'), 'text/xml');
        const atlas = xml.getElementsByTagName('TextureAtlas')[0];
        return {
            image: atlas.getAttribute('imagePath'),
            size: imageSize(path.join(path.dirname(file), atlas.getAttribute('imagePath'))),
            xml: {
                getElementsByTagName: (tag) =>
                    Array.from(xml.getElementsByTagName(tag), (element) => ({
                        attributes: new Proxy(element.attributes, {
                            get: (map, key) => (key in map ? map[key] : map.getNamedItem(key) ?? undefined),
                        }),
                    })),
            },
        };
    });
    const sizes = documents.map((d) => d.size);
    const texture = phaser.texture(sizes);
    documents.forEach((d, i) => AtlasXML(texture, i, d.xml));
    const sheets = documents.map((d) => ({ image: d.image, width: d.size.width, height: d.size.height, frames: [] }));
    for (const key of texture.getFrameNames()) {
        const f = texture.get(key);
        sheets[f.sourceIndex].frames.push({ key, ...phaserFrame(f) });
    }
    return { sheets };
}

printLoaded(async () => {
    const [format, ...files] = process.argv.slice(2);
    if (format === 'spine' && files.length === 1)
        return loadSpine(files[0]);
    if (format === 'starling' && files.length > 0)
        return loadStarling(files);
    throw new Error('usage: load-atlases.js spine DATA.atlas | starling DATA.xml...');
});
