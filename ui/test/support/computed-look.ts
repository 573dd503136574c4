// Computed styles of the built page, and how legible one colour is on another.

import type { Page } from "playwright-core";

// The computed style of the elements a look names: selector, then property and value pairs.
export type Look = Record<string, Record<string, string>>;

// Every property of `look` whose computed value differs, as "selector property: value, not expected".
export async function unlike(page: Page, look: Look): Promise<string[]> {
    return page.evaluate((look) => {
        const found: string[] = [];
        for (const [selector, properties] of Object.entries(look)) {
            const element = document.querySelector(selector);
            for (const [property, expected] of Object.entries(properties)) {
                const value = element ? getComputedStyle(element).getPropertyValue(property) : "no element";
                if (value !== expected)
                    found.push(`${selector} ${property}: ${value}, not ${expected}`);
            }
        }
        return found;
    }, look);
}

type Colour = [red: number, green: number, blue: number, alpha: number];

// "rgb(r, g, b)" or "rgba(r, g, b, a)" as a computed style gives it.
function parseColour(text: string): Colour {
    const parts = /^rgba?\(([^)]+)\)$/.exec(text)?.[1]?.split(",").map(Number);
    if (!parts || parts.length < 3 || parts.some(Number.isNaN))
        throw new Error(`not a computed colour: ${text}`);
    return [parts[0]!, parts[1]!, parts[2]!, parts[3] ?? 1];
}

// The opaque colour of `layers` painted one over the other, the first at the bottom and opaque.
export function paintedColour(layers: string[]): Colour {
    if (parseColour(layers[0] ?? "rgba(0, 0, 0, 0)")[3] !== 1)
        throw new Error(`the bottom of ${layers.join(" / ")} is not opaque`);
    return layers.map(parseColour).reduce(([r, g, b], [red, green, blue, alpha]) => [
        red * alpha + r * (1 - alpha),
        green * alpha + g * (1 - alpha),
        blue * alpha + b * (1 - alpha),
        1,
    ]);
}

function luminance([red, green, blue]: Colour): number {
    const linear = (channel: number) => {
        const value = channel / 255;
        return value <= 0.04045 ? value / 12.92 : ((value + 0.055) / 1.055) ** 2.4;
    };
    return 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue);
}

// The contrast ratio of two opaque colours, 1 to 21: 4.5 reads as body text, 3 for a control's outline.
export function contrast(one: Colour, other: Colour): number {
    const [lighter, darker] = [luminance(one), luminance(other)].sort((a, b) => b - a);
    return (lighter! + 0.05) / (darker! + 0.05);
}

// The background colours under the element of `selector`, the page's root first and the
// element's own last: what its fill is painted over, and the fill.
export function fillsUnder(page: Page, selector: string): Promise<string[]> {
    return page.locator(selector).first().evaluate((element) => {
        const fills: string[] = [];
        for (let at: Element | null = element; at; at = at.parentElement)
            fills.unshift(getComputedStyle(at).backgroundColor);
        return fills.filter((fill) => fill !== "rgba(0, 0, 0, 0)");
    });
}
