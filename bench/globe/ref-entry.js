// The reference of the globe bench, bundled into one script the bench evaluates in the program's
// page: the same globe.gl and three builds the interface uses.
import Globe from '../../ui/node_modules/globe.gl/dist/globe.gl.mjs';
import { Color, MeshBasicMaterial } from '../../ui/node_modules/three/build/three.module.js';
import { LineMaterial } from '../../ui/node_modules/three/examples/jsm/lines/LineMaterial.js';
import { LineSegments2 } from '../../ui/node_modules/three/examples/jsm/lines/LineSegments2.js';
import { LineSegmentsGeometry } from '../../ui/node_modules/three/examples/jsm/lines/LineSegmentsGeometry.js';

window.__varzoBenchRef = { Globe, Color, MeshBasicMaterial, LineMaterial, LineSegments2, LineSegmentsGeometry };
