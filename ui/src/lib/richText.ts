// Descriptions and changelogs from the platforms, turned into safe HTML: Markdown is
// converted with marked, everything is cleaned with DOMPurify so it can neither run
// script nor restyle the window, and only web addresses may be opened from it.
// The window's own stylesheet is written with utility classes, so a class from a
// platform could place its element over the whole window; ids and names could stand in
// for the page's own. Neither is kept, and nothing may start playing or take the focus.
import DOMPurify from "dompurify";
import { marked } from "marked";

let hooksInstalled = false;

/** Addresses that may leave the window: http and https only, any letter case. */
export function isWebAddress(href: string | null | undefined): boolean {
  return typeof href === "string" && /^https?:\/\//i.test(href.trim());
}

/** Image sources kept in descriptions: web addresses and inline images. */
export function isAllowedImageSource(src: string): boolean {
  return isWebAddress(src) || /^data:image\//i.test(src.trim());
}

function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

function installHooks() {
  if (hooksInstalled) return;
  hooksInstalled = true;
  DOMPurify.addHook("afterSanitizeAttributes", (node) => {
    const element = node as Element;
    if (typeof element.getAttribute !== "function") return;
    // srcset would fetch addresses that the check below never sees.
    element.removeAttribute("srcset");
    for (const name of ["src", "poster", "background"]) {
      const value = element.getAttribute(name);
      if (value !== null && !isAllowedImageSource(value)) element.removeAttribute(name);
    }
    if (element.tagName === "IMG") element.setAttribute("loading", "lazy");
    // Links never open by themselves; clicks are handled by the page.
    element.removeAttribute("target");
  });
}

/**
 * The safe HTML of a text: Markdown (GitHub flavour) when the format says so, else
 * HTML. Without a DOM to clean in, the text is shown escaped instead.
 */
export function richTextHtml(text: string, format: string): string {
  const html = format === "markdown" ? (marked.parse(text, { gfm: true, async: false }) as string) : text;
  if (!DOMPurify.isSupported) return escapeHtml(text);
  installHooks();
  return DOMPurify.sanitize(html, {
    FORBID_TAGS: ["style", "form", "input", "button", "textarea", "select"],
    FORBID_ATTR: ["style", "class", "id", "name", "autoplay", "autofocus", "tabindex"],
    ALLOW_DATA_ATTR: false,
  });
}
