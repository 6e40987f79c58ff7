#!/usr/bin/env node
// Loads frame data as game engines load it and prints, as JSON, what each made
// of it:
//
//   node load-sheets.js pixi DATA.json     PixiJS 7's spritesheet loader, with
//                                          the related packs it names
//   node load-sheets.js phaser DATA.json   Phaser 3's atlas parsers: an atlas as
//                                          load.atlas hands it over, a
//                                          multi-atlas as load.multiatlas does
//
// The output: {"sheets": [{"image", "width", "height", "resolution",
// "textures": [{"key", "frame", "trim", "orig", "anchor"}], "animations"}]},
// rectangles and sizes as the engine holds them (divided by the resolution),
// "trim" and "anchor" null where the engine has none, an animation's frames by
// their keys (null for one the engine did not find; Phaser's are the ones its
// texture keeps from the data, on the first sheet). Images are stood in for by
// textures of the size their files' headers give; nothing is drawn.
'use strict';

const fs = require('fs');
const path = require('path');
const { imageSize, phaserTextures, phaserFrame, printLoaded } = require('./engine-setup.js');

const box = (r) => ({ x: r.x, y: r.y, w: r.width, h: r.height });

async function loadPixi(dataPath) {
    const core = require('@pixi/core');
    const { Assets, loadJson } = require('@pixi/assets');
    const { spritesheetAsset } = require('@pixi/spritesheet');

    // Files instead of URLs, and the loader's own path rules on top of them.
    core.settings.ADAPTER = {
        ...core.settings.ADAPTER,
        getBaseUrl: () => '/',
        fetch: async (url) => {
            const text = fs.readFileSync(url, 'utf8');
            return { json: async () => JSON.parse(text), text: async () => text };
        },
    };
    const sheetImage = {
        name: 'sheetImage',
        extension: { type: core.ExtensionType.LoadParser },
        test: (url) => /\.(png|bmp)$/i.test(url),
        load: async (url) => new core.Texture(new core.BaseTexture(null, imageSize(url))),
    };
    // A loader of the class Assets uses, with only these parsers.
    const loader = new Assets.loader.constructor();
    loader.parsers.push(loadJson, sheetImage, spritesheetAsset.loader);

    const first = await loader.load(path.resolve(dataPath));
    if (!first || !first.textures)
        throw new Error(`${dataPath}: PixiJS did not take it for a spritesheet`);
    return [first, ...first.linkedSheets].map((sheet) => {
        const keyOf = new Map(Object.entries(sheet.textures).map(([key, texture]) => [texture, key]));
        const animations = {};
        for (const [name, textures] of Object.entries(sheet.animations))
            animations[name] = textures.map((t) => (t ? keyOf.get(t) ?? null : null));
        return {
            image: sheet.data.meta.image,
            width: sheet.baseTexture.realWidth,
            height: sheet.baseTexture.realHeight,
            resolution: sheet.resolution,
            textures: Object.entries(sheet.textures).map(([key, t]) => ({
                key,
                frame: box(t.frame),
                trim: t.trim ? box(t.trim) : null,
                orig: { w: t.orig.width, h: t.orig.height },
                anchor: { x: t.defaultAnchor.x, y: t.defaultAnchor.y },
            })),
            animations,
        };
    });
}

function loadPhaser(dataPath) {
    const phaser = phaserTextures();
    const { JSONArray, JSONHash } = phaser.parsers;

    const data = JSON.parse(fs.readFileSync(dataPath, 'utf8'));
    const folder = path.dirname(dataPath);
    // load.multiatlas loads every "textures" entry's image and hands the
    // entries, in order, to TextureManager.addAtlasJSONArray; load.atlas hands
    // the data to addAtlas, which takes an array of frames for JSONArray and
    // anything else for JSONHash.
    const multi = Array.isArray(data.textures);
    const images = (multi ? data.textures.map((t) => t.image) : [data.meta.image]).map((image) =>
        imageSize(path.join(folder, image)));
    const texture = phaser.texture(images);
    if (multi)
        data.textures.forEach((entry, i) => JSONArray(texture, i, entry));
    else if (Array.isArray(data.frames))
        JSONArray(texture, 0, data);
    else
        JSONHash(texture, 0, data);

    const sheets = images.map((size, i) => ({
        image: multi ? data.textures[i].image : data.meta.image,
        width: size.width,
        height: size.height,
        resolution: 1,
        textures: [],
        animations: {},
    }));
    for (const key of texture.getFrameNames()) {
        const f = texture.get(key);
        sheets[f.sourceIndex].textures.push({
            key,
            ...phaserFrame(f),
            anchor: f.customPivot ? { x: f.pivotX, y: f.pivotY } : null,
        });
    }
    // An atlas's other keys Phaser keeps in the texture's customData, where
    // a game finds the animations to make; a multi-atlas's it does not keep.
    const animations = texture.customData.animations || {};
    for (const [name, keys] of Object.entries(animations))
        sheets[0].animations[name] = keys.map((key) => (texture.has(key) ? key : null));
    return sheets;
}

printLoaded(async () => {
    const [engine, dataPath] = process.argv.slice(2);
    let sheets;
    if (engine === 'pixi')
        sheets = await loadPixi(dataPath);
    else if (engine === 'phaser')
        sheets = loadPhaser(dataPath);
    else
        throw new Error('usage: load-sheets.js pixi|phaser DATA.json');
    return { sheets };
});
