// A description or changelog from a platform, shown as cleaned rich text. Links open in
// the system browser (web addresses only) and never navigate the window.
import { useMemo, type MouseEvent } from "react";
import { openOutside } from "../lib/opener";
import { isWebAddress, richTextHtml } from "../lib/richText";

export function RichText({ text, format, className = "" }: { text: string; format: string; className?: string }) {
  const html = useMemo(() => richTextHtml(text, format), [text, format]);

  function click(event: MouseEvent<HTMLDivElement>) {
    const link = (event.target as Element | null)?.closest?.("a");
    if (!link) return;
    event.preventDefault();
    const href = link.getAttribute("href") ?? "";
    if (isWebAddress(href)) void openOutside(href);
  }

  return (
    <div
      className={className ? `rich select-text ${className}` : "rich select-text"}
      onClick={click}
      // A middle click would open the link in a window of its own.
      onAuxClick={(event) => {
        if ((event.target as Element | null)?.closest?.("a")) event.preventDefault();
      }}
      dangerouslySetInnerHTML={{ __html: html }}
    />
  );
}
