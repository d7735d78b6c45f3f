// Runs in the page: clicks the sidebar entry "Instanzen" and resolves with the
// milliseconds until the frame after the one that drew the instance cards (a timer
// queued from an animation frame runs after its paint). Shared by the chromium
// benchmark here and the real window's in bench/render.
export function settleTime() {
  const button = [...document.querySelectorAll("nav button")].find((b) => b.textContent.trim() === "Instanzen");
  const start = performance.now();
  button.click();
  return new Promise((done) => {
    const check = () => {
      if (document.querySelector('[data-testid="instance-card"]') === null) return requestAnimationFrame(check);
      requestAnimationFrame(() => setTimeout(() => done(performance.now() - start), 0));
    };
    requestAnimationFrame(check);
  });
}
