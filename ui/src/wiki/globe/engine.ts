// The 3-D globe behind one adapter: globe.gl 2.46.2 on three 0.187.0 (exact pins), loaded on first
// use. Only what the knowledge globe asks of them: an invisible globe with HTML planets, pixel-wide
// line segments, the camera, orbit controls, fog, one ambient light, and coordinate conversion.
import Globe from 'globe.gl';
import { AmbientLight, Color, Fog, MeshBasicMaterial } from 'three';
import { LineMaterial } from 'three/examples/jsm/lines/LineMaterial.js';
import { LineSegments2 } from 'three/examples/jsm/lines/LineSegments2.js';
import { LineSegmentsGeometry } from 'three/examples/jsm/lines/LineSegmentsGeometry.js';

export interface PlanetDatum {
  id: string;
  lat: number;
  lng: number;
}

export interface LineStyle {
  color: string;
  opacity: number;
  width: number;
  front: boolean;
}

export interface Pov {
  lat: number;
  lng: number;
  /** Camera distance from the centre, in globe units. */
  distance: number;
}

export interface GlobeEngine {
  setSize(width: number, height: number): void;
  setPlanets(data: readonly PlanetDatum[], element: (d: PlanetDatum) => HTMLElement, transitionMs: number): void;
  /** After positions of the given data changed in place. */
  movePlanets(transitionMs: number): void;
  onVisibility(fn: (el: HTMLElement, front: boolean) => void): void;
  /** Segment ends as x, y, z pairs; null removes the object. */
  setLines(key: 'all' | 'hover', positions: Float32Array | null, style: LineStyle): void;
  /** Rewrites segments [from, from + count) of a line object in place. */
  patchLines(key: 'all' | 'hover', from: number, positions: Float32Array): void;
  coords(lat: number, lng: number, altitude: number): [number, number, number];
  toGlobe(x: number, y: number): { lat: number; lng: number } | null;
  toScreen(lat: number, lng: number, altitude: number): { x: number; y: number };
  pov(): Pov;
  setPov(p: Pov): void;
  fov(): number;
  controls(o: { autoRotate: boolean; speed: number; minDistance: number; maxDistance: number }): void;
  onCameraChange(fn: () => void): void;
  fog(color: string, near: number, far: number): void;
  onReady(fn: () => void): void;
  dispose(): void;
}

export function createGlobeEngine(container: HTMLElement, width: number, height: number): GlobeEngine {
  const globe = new Globe(container, { rendererConfig: { antialias: true, alpha: true, failIfMajorPerformanceCaveat: false }, animateIn: false })
    .width(width)
    .height(height)
    .backgroundColor('rgba(0,0,0,0)')
    .showAtmosphere(false)
    .showGraticules(false)
    .globeMaterial(new MeshBasicMaterial({ transparent: true, opacity: 0, depthWrite: false }))
    .htmlAltitude(0.012)
    .htmlLat('lat')
    .htmlLng('lng');
  const renderer = globe.renderer();
  if (!renderer.getContext()) throw new Error('no WebGL context');
  const scene = globe.scene();
  scene.add(new AmbientLight(0xffffff, 0.9));
  const lines = new Map<'all' | 'hover', LineSegments2>();
  let size = { width, height };

  const material = (style: LineStyle) => {
    const m = new LineMaterial({ color: new Color(style.color).getHex(), linewidth: style.width, transparent: true, opacity: style.opacity, depthTest: false, depthWrite: false });
    m.fog = true;
    m.resolution.set(size.width, size.height);
    return m;
  };

  return {
    setSize(w, h) {
      size = { width: w, height: h };
      globe.width(w).height(h);
      for (const l of lines.values()) (l.material as LineMaterial).resolution.set(w, h);
    },
    setPlanets(data, element, transitionMs) {
      globe.htmlTransitionDuration(transitionMs).htmlElement((d: object) => element(d as PlanetDatum)).htmlElementsData(data as object[]);
    },
    movePlanets(transitionMs) {
      globe.htmlTransitionDuration(transitionMs).htmlElementsData([...globe.htmlElementsData()]);
    },
    onVisibility(fn) {
      globe.htmlElementVisibilityModifier(fn);
    },
    setLines(key, positions, style) {
      const old = lines.get(key);
      if (old) {
        scene.remove(old);
        old.geometry.dispose();
        (old.material as LineMaterial).dispose();
        lines.delete(key);
      }
      if (!positions || positions.length === 0) return;
      const geometry = new LineSegmentsGeometry();
      geometry.setPositions(positions);
      const object = new LineSegments2(geometry, material(style));
      object.renderOrder = style.front ? 10 : -10;
      object.frustumCulled = false;
      scene.add(object);
      lines.set(key, object);
    },
    patchLines(key, from, positions) {
      const object = lines.get(key);
      if (!object) return;
      const start = object.geometry.getAttribute('instanceStart') as unknown as { data: { array: Float32Array; needsUpdate: boolean } };
      start.data.array.set(positions, from * 6);
      start.data.needsUpdate = true;
    },
    coords(lat, lng, altitude) {
      const c = globe.getCoords(lat, lng, altitude);
      return [c.x, c.y, c.z];
    },
    toGlobe: (x, y) => globe.toGlobeCoords(x, y),
    toScreen: (lat, lng, altitude) => globe.getScreenCoords(lat, lng, altitude),
    pov() {
      const p = globe.pointOfView();
      return { lat: p.lat, lng: p.lng, distance: globe.camera().position.length() };
    },
    setPov(p) {
      globe.pointOfView({ lat: p.lat, lng: p.lng, altitude: p.distance / 100 - 1 }, 0);
    },
    fov: () => (globe.camera() as unknown as { fov: number }).fov,
    controls(o) {
      try {
        const c = globe.controls();
        c.enableDamping = true;
        c.dampingFactor = 0.1;
        c.enablePan = false;
        c.autoRotate = o.autoRotate;
        c.autoRotateSpeed = o.speed;
        c.minDistance = o.minDistance;
        c.maxDistance = o.maxDistance;
      } catch {
        // the controls' errors are ignored
      }
    },
    onCameraChange(fn) {
      try {
        globe.controls().addEventListener('change', fn);
      } catch {
        // as above
      }
    },
    fog(color, near, far) {
      scene.fog = new Fog(new Color(color).getHex(), Math.max(0, near), far);
    },
    onReady(fn) {
      globe.onGlobeReady(fn);
    },
    dispose() {
      for (const l of lines.values()) {
        l.geometry.dispose();
        (l.material as LineMaterial).dispose();
      }
      lines.clear();
      globe._destructor();
      renderer.dispose();
      container.replaceChildren();
    },
  };
}
