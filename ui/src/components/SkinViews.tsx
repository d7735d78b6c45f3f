// Pictures of skins and capes, drawn on a 2D canvas from the texture's known layout with
// nearest-neighbour scaling, so that the pixels stay sharp at any size.
import { Component, useEffect, useRef, useState, type ReactNode } from "react";
import { t } from "../i18n";
import {
  capeCrop,
  capeViewHeight,
  capeViewWidth,
  frontCacheKey,
  frontDraws,
  frontHeight,
  frontUnit,
  frontWidth,
  inferSkinVariant,
  isPngDataUrl,
} from "../lib/skins";
import { exposeToTestBridge } from "../lib/bridge";
import { softwareFrameRate, softwareRendering, startFrameLoop } from "../lib/frameLoop";
import type { SkinVariant } from "../lib/types";

/** Loads an image from a data URL; rejects when it cannot be decoded. */
export function loadSkinImage(dataUrl: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    if (!isPngDataUrl(dataUrl)) {
      reject(new Error("not an inline PNG image"));
      return;
    }
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error("image could not be decoded"));
    image.src = dataUrl;
  });
}

function pixelCanvas(width: number, height: number): [HTMLCanvasElement, CanvasRenderingContext2D] {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d");
  if (!context) throw new Error("no 2D canvas");
  context.imageSmoothingEnabled = false;
  return [canvas, context];
}

/** Front views made so far, by model and image; kept for the whole page load. */
const skinFrontCache = new Map<string, string>();

/** The front view of a skin as a 128 × 256 PNG data URL. */
export async function renderSkinFront(src: string, variant: SkinVariant): Promise<string> {
  const key = frontCacheKey(variant, src);
  const cached = skinFrontCache.get(key);
  if (cached !== undefined) return cached;
  const image = await loadSkinImage(src);
  const legacy = image.naturalHeight === 32;
  const [canvas, context] = pixelCanvas(frontWidth, frontHeight);
  const u = frontUnit;
  for (const d of frontDraws(variant, legacy)) {
    const [x, y, w, h] = [d.dx * u, d.dy * u, d.sw * u, d.sh * u];
    if (d.mirror) {
      context.save();
      context.translate(x + w, y);
      context.scale(-1, 1);
      context.drawImage(image, d.sx, d.sy, d.sw, d.sh, 0, 0, w, h);
      context.restore();
    } else {
      context.drawImage(image, d.sx, d.sy, d.sw, d.sh, x, y, w, h);
    }
  }
  const url = canvas.toDataURL("image/png");
  skinFrontCache.set(key, url);
  return url;
}

/** The model of a skin image: "slim" for three-pixel arms, else "classic". */
export async function detectSkinVariant(dataUrl: string): Promise<SkinVariant> {
  const image = await loadSkinImage(dataUrl);
  const { naturalWidth: width, naturalHeight: height } = image;
  if (width !== 64 || (height !== 64 && height !== 32)) throw new Error(`not a skin texture: ${width}×${height}`);
  const [, context] = pixelCanvas(width, height);
  context.drawImage(image, 0, 0);
  return inferSkinVariant(width, height, context.getImageData(0, 0, width, height).data);
}

async function renderCapeFront(src: string): Promise<string> {
  const image = await loadSkinImage(src);
  const crop = capeCrop(image.naturalWidth);
  const [canvas, context] = pixelCanvas(capeViewWidth, capeViewHeight);
  context.drawImage(image, crop.sx, crop.sy, crop.sw, crop.sh, 0, 0, capeViewWidth, capeViewHeight);
  return canvas.toDataURL("image/png");
}

/** Shows what `make` answers for `key`; an empty box until then or when it fails. */
function useRendered(key: string | null, make: () => Promise<string>): string | null {
  const [shown, setShown] = useState<{ key: string; url: string } | null>(null);
  useEffect(() => {
    if (key === null) return;
    let current = true;
    make().then(
      (url) => {
        if (current) setShown({ key, url });
      },
      () => {},
    );
    return () => {
      current = false;
    };
    // `make` is derived from the key, so the key alone decides when to start again.
  }, [key]);
  return shown !== null && shown.key === key ? shown.url : null;
}

/** A skin seen from the front; the caller sets the size through className. */
export function SkinFrontImage({ src, variant, className }: { src: string; variant: SkinVariant; className: string }) {
  const url = useRendered(frontCacheKey(variant, src), () => renderSkinFront(src, variant));
  if (url === null) return <div className={className} data-testid="skin-front-empty" />;
  return <img src={url} alt="" className={`${className} [image-rendering:pixelated]`} data-testid="skin-front" />;
}

/** The outer face of a cape; the caller sets the size through className. */
export function CapeFrontImage({ src, className }: { src: string; className: string }) {
  const url = useRendered(src, () => renderCapeFront(src));
  if (url === null) return <div className={className} data-testid="cape-front-empty" />;
  return <img src={url} alt="" className={`${className} [image-rendering:pixelated]`} data-testid="cape-front" />;
}

/** What the large figure shows, flat or in 3D. */
interface PreviewProps {
  skin: string | null;
  cape: string | null;
  variant: SkinVariant;
  walking?: boolean;
}

/**
 * The large figure drawn flat, where the 3D viewer cannot run (no WebGL, or its script
 * failed to load): the skin's front view filling the box, with the cape's outer face
 * beside it. While walking the figure sways gently.
 */
export function FlatSkinPreview({
  skin,
  cape,
  variant,
  walking = true,
}: PreviewProps) {
  const [failed, setFailed] = useState<string | null>(null);
  const key = skin === null ? null : frontCacheKey(variant, skin);
  const url = useRendered(key, () =>
    renderSkinFront(skin ?? "", variant).catch((failure: unknown) => {
      setFailed(key);
      throw failure;
    }),
  );
  const loadFailed = key !== null && failed === key;
  return (
    <div
      className="relative flex h-full w-full items-center justify-center gap-6"
      data-testid="skin-preview"
      data-renderer="flat"
      data-variant={variant}
      data-walking={walking ? "true" : "false"}
    >
      {url !== null ? (
        <img
          src={url}
          alt=""
          data-testid="preview-figure"
          className={`h-[340px] w-[170px] [image-rendering:pixelated] ${walking ? "animate-sway" : ""}`}
        />
      ) : (
        <div className="h-[340px] w-[170px]" />
      )}
      {cape !== null ? (
        <div className="absolute bottom-14 right-5" data-testid="preview-cape" data-src={cape}>
          <CapeFrontImage src={cape} className="h-20 w-[50px] rounded-sm" />
        </div>
      ) : null}
      <PreviewCaption skin={skin} loadFailed={loadFailed} />
    </div>
  );
}

function PreviewCaption({ skin, loadFailed }: { skin: string | null; loadFailed: boolean }) {
  const caption = loadFailed ? t("Skin konnte nicht geladen werden") : skin === null ? t("Standard-Skin") : null;
  if (caption === null) return null;
  return (
    <p className="pointer-events-none absolute inset-x-0 bottom-4 text-center text-sm text-muted" data-testid="preview-caption">
      {caption}
    </p>
  );
}

type Viewer3D = typeof import("skinview3d");

// The viewer's code (three.js and skinview3d) is fetched when the first preview is shown,
// so that none of it lands in the main script. A failed fetch is tried again next time.
let viewerModule: Promise<Viewer3D> | null = null;
function loadViewerModule(): Promise<Viewer3D> {
  viewerModule ??= import("skinview3d").catch((failure: unknown) => {
    viewerModule = null;
    throw failure;
  });
  return viewerModule;
}

type Viewer = InstanceType<Viewer3D["SkinViewer"]>;

// Drawn in software, the figure's drawing buffer has half the box's resolution: a quarter
// of the pixels to rasterise and copy into the window on every frame.
const softwarePixelRatio = 0.5;

/**
 * Makes the 3D viewer on a canvas, or answers null where the engine offers no WebGL:
 * three.js then fails to create its context and throws. The viewer draws only when
 * `drawFigure` is called.
 */
function createViewer(module: Viewer3D, canvas: HTMLCanvasElement, width: number, height: number, software: boolean) {
  try {
    const viewer = new module.SkinViewer({
      canvas,
      width,
      height,
      renderPaused: true,
      pixelRatio: software ? softwarePixelRatio : "match-device",
    });
    viewer.zoom = 0.85;
    viewer.fov = 60;
    viewer.autoRotate = true;
    viewer.autoRotateSpeed = 0.6;
    // Drawn in software, the scene goes straight to the canvas, without the viewer's
    // smoothing pass over the finished frame; that pass leaves the colours as the scene
    // drew them, so the direct drawing keeps them too.
    if (software) viewer.renderer.outputColorSpace = "srgb-linear";
    return viewer;
  } catch {
    return null;
  }
}

/**
 * One frame of the figure, `seconds` after the one before: the animation moves on, the
 * figure turns (unless the user is turning it), and the scene is drawn, in software
 * without the smoothing pass. This is the viewer's own frame, driven by the page's frame
 * loop instead of the viewer's.
 */
function drawFigure(viewer: Viewer, seconds: number, userRotating: boolean, software: boolean) {
  viewer.animation?.update(viewer.playerObject, seconds);
  if (viewer.autoRotate && !(viewer.controls.enableRotate && userRotating)) {
    viewer.playerWrapper.rotation.y += seconds * viewer.autoRotateSpeed;
  }
  viewer.controls.update();
  if (software) viewer.renderer.render(viewer.scene, viewer.camera);
  else viewer.render();
}

/** Ends a viewer for good, giving its WebGL context back to the engine at once. */
function releaseViewer(viewer: Viewer) {
  viewer.renderer.forceContextLoss();
  viewer.dispose();
}

/**
 * The large figure of the skins page: a turning 3D model with the skin, its model (classic
 * or slim) and the cape. Where the viewer cannot run, the flat figure stands in.
 */
export function SkinPreview({
  skin,
  cape,
  variant,
  walking = true,
}: PreviewProps) {
  const box = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const [viewer, setViewer] = useState<{ module: Viewer3D; instance: Viewer } | null>(null);
  const [flat, setFlat] = useState(false);
  const [loadFailed, setLoadFailed] = useState(false);
  const [grabbing, setGrabbing] = useState(false);
  const userRotating = useRef(false);

  // One viewer per shown preview, released when the preview goes away. Drawn in software
  // it draws fewer and plainer frames on a smaller buffer; hidden, it draws none.
  useEffect(() => {
    let shown = true;
    let made: Viewer | null = null;
    let observer: ResizeObserver | null = null;
    let stopDrawing = () => {};
    const lost = () => {
      stopDrawing();
      if (shown) setFlat(true);
    };
    loadViewerModule().then(
      (module) => {
        const area = box.current;
        const target = canvas.current;
        if (!shown || area === null || target === null) return;
        const software = softwareRendering();
        made = createViewer(module, target, area.clientWidth, area.clientHeight, software);
        if (made === null) {
          setFlat(true);
          return;
        }
        const instance = made;
        // A scripted test bridge reads how far the figure has turned; the real window has none.
        exposeToTestBridge({ skinFigureTurn: () => (shown ? instance.playerWrapper.rotation.y : null) });
        observer = new ResizeObserver(() => instance.setSize(area.clientWidth, area.clientHeight));
        observer.observe(area);
        target.addEventListener("webglcontextlost", lost);
        stopDrawing = startFrameLoop(
          (seconds) => drawFigure(instance, seconds, userRotating.current, software),
          software ? softwareFrameRate : null,
        );
        setViewer({ module, instance });
      },
      () => {
        if (shown) setFlat(true);
      },
    );
    return () => {
      shown = false;
      stopDrawing();
      observer?.disconnect();
      canvas.current?.removeEventListener("webglcontextlost", lost);
      if (made !== null) releaseViewer(made);
      setViewer(null);
    };
  }, []);

  useEffect(() => {
    if (viewer === null) return;
    let current = true;
    setLoadFailed(false);
    if (skin === null) {
      viewer.instance.loadSkin(null);
    } else if (!isPngDataUrl(skin)) {
      // Only inline PNG images are drawn; anything else would make the viewer fetch it.
      viewer.instance.loadSkin(null);
      setLoadFailed(true);
    } else {
      viewer.instance.loadSkin(skin, { model: variant === "slim" ? "slim" : "default" }).catch(() => {
        if (current) setLoadFailed(true);
      });
    }
    return () => {
      current = false;
    };
  }, [viewer, skin, variant]);

  useEffect(() => {
    if (viewer === null) return;
    if (cape === null || !isPngDataUrl(cape)) viewer.instance.loadCape(null);
    else viewer.instance.loadCape(cape).catch(() => {});
  }, [viewer, cape]);

  useEffect(() => {
    if (viewer === null) return;
    if (walking) {
      const animation = new viewer.module.WalkingAnimation();
      animation.speed = 0.6;
      viewer.instance.animation = animation;
    } else {
      viewer.instance.animation = new viewer.module.IdleAnimation();
    }
  }, [viewer, walking]);

  function pointerPressed(pressed: boolean) {
    userRotating.current = pressed;
    setGrabbing(pressed);
  }

  if (flat) return <FlatSkinPreview skin={skin} cape={cape} variant={variant} walking={walking} />;
  return (
    <div
      ref={box}
      className={`relative h-full w-full ${grabbing ? "cursor-grabbing" : "cursor-grab"}`}
      data-testid="skin-preview"
      data-renderer={viewer === null ? "loading" : "3d"}
      data-variant={variant}
      data-walking={walking ? "true" : "false"}
      data-cape={cape === null ? "none" : "shown"}
      onPointerDown={() => pointerPressed(true)}
      onPointerUp={() => pointerPressed(false)}
      onPointerLeave={() => pointerPressed(false)}
    >
      {/* Until the viewer sizes it, a canvas is 300 px wide: never wider than its box. */}
      <canvas ref={canvas} className="block max-w-full" data-testid="preview-canvas" />
      <PreviewCaption skin={skin} loadFailed={loadFailed} />
    </div>
  );
}

/**
 * Keeps a failing preview from taking the page down: it then shows `fallback`, or only
 * the caption.
 */
export class PreviewBoundary extends Component<{ children: ReactNode; fallback?: ReactNode }, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  render() {
    if (this.state.failed) {
      return (
        this.props.fallback ?? (
          <div className="flex h-full items-end justify-center pb-4 text-sm text-muted" data-testid="preview-caption">
            {t("Skin konnte nicht geladen werden")}
          </div>
        )
      );
    }
    return this.props.children;
  }
}
