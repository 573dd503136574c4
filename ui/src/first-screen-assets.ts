// The fonts and pictures the first screen draws. The page draws nothing until
// they are there (or a bound has passed), so that its first frame is in its
// own font over its key art, not in the fallback font on a bare fill that a
// second later changes under the player's eyes.

import background from "./assets/figma-background.webp";
import foreground from "./assets/figma-foreground.webp";
import logo from "./assets/logo-tv.png";

// Cyrillic and Latin letters: the font comes in one file for each.
const sampleText = "Орвилия Tervak";

export function loadFirstScreenAssets(document: Document): Promise<unknown> {
    const fonts = document.fonts.load(`16px "Exo 2"`, sampleText);
    const pictures = [background, foreground, logo].map((address) => {
        const picture = new Image();
        picture.src = address;
        return picture.decode();
    });
    return Promise.allSettled([fonts, ...pictures]);
}
