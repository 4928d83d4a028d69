// Memory settings and calibration.

import { type AlgorithmParams, defaultAlgorithmParams } from './model';
import { type KeyValueStorage, readKey, writeKey } from './storage';

export const MEMORY_SETTINGS_KEY = 'qv.memory';
export const CALIBRATION_KEY = 'qv.calibration';

export type Intensity = 'easy' | 'balanced' | 'serious';
export type ForgetSpeed = 'fast' | 'balanced' | 'slow';

export interface MemorySettings {
  auto: boolean;
  intensity: Intensity;
  forgetSpeed: ForgetSpeed;
  autoKS: number;
  autoG: number;
  /** Unknown stored keys are kept. */
  [extra: string]: unknown;
}

export const defaultMemorySettings: Readonly<MemorySettings> = Object.freeze({
  auto: true,
  intensity: 'balanced',
  forgetSpeed: 'balanced',
  autoKS: 1,
  autoG: 2,
});

export function loadMemorySettings(storage: KeyValueStorage | null | undefined): MemorySettings {
  const text = readKey(storage, MEMORY_SETTINGS_KEY);
  if (text === null) return { ...defaultMemorySettings };
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { ...defaultMemorySettings };
  }
  if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return { ...defaultMemorySettings };
  const s = { ...defaultMemorySettings, ...(parsed as Record<string, unknown>) } as MemorySettings;
  for (const [k, v] of Object.entries(defaultMemorySettings)) if (s[k] === undefined) s[k] = v;
  if (typeof s.autoKS !== 'number' || !Number.isFinite(s.autoKS)) s.autoKS = defaultMemorySettings.autoKS;
  if (typeof s.autoG !== 'number' || !Number.isFinite(s.autoG)) s.autoG = defaultMemorySettings.autoG;
  return s;
}

export function saveMemorySettings(storage: KeyValueStorage | null | undefined, settings: MemorySettings): void {
  writeKey(storage, MEMORY_SETTINGS_KEY, JSON.stringify(settings));
}

const RHO: Record<Intensity, number> = { easy: 0.85, balanced: 0.9, serious: 0.95 };
const KS: Record<ForgetSpeed, number> = { fast: 0.7, balanced: 1, slow: 1.3 };

export function paramsForSettings(settings: MemorySettings): AlgorithmParams {
  if (settings.auto) {
    return { ...defaultAlgorithmParams, rho_target: 0.87, k_S: settings.autoKS, g: settings.autoG };
  }
  return {
    ...defaultAlgorithmParams,
    rho_target: RHO[settings.intensity] ?? defaultAlgorithmParams.rho_target,
    k_S: KS[settings.forgetSpeed] ?? defaultAlgorithmParams.k_S,
    g: 2,
  };
}

function nudge(old: number, correct: boolean, predicted: number, rate: number, lo: number, hi: number, dflt: number) {
  const x = old + rate * ((correct ? 1 : 0) - predicted);
  if (!Number.isFinite(x)) return Number.isFinite(old) ? old : dflt;
  return Math.min(hi, Math.max(lo, x));
}

export function adjustForgetting(autoKS: number, correct: boolean, predicted: number, rate = 0.05): number {
  return nudge(autoKS, correct, predicted, rate, 0.5, 2, 1);
}

export function adjustGrowth(autoG: number, correct: boolean, predicted: number, rate = 0.03): number {
  return nudge(autoG, correct, predicted, rate, 1.2, 5, 2);
}

/** Automatic tuning with an answer's assessment; answers the settings (same object when unchanged). */
export function tuneSettings(
  settings: MemorySettings,
  correct: boolean,
  assessment: { predicted: number | null; calibrates: 'k_S' | 'g' | null },
): MemorySettings {
  if (!settings.auto || assessment.predicted === null || !assessment.calibrates) return settings;
  if (assessment.calibrates === 'k_S') {
    const autoKS = adjustForgetting(settings.autoKS, correct, assessment.predicted);
    return autoKS === settings.autoKS ? settings : { ...settings, autoKS };
  }
  const autoG = adjustGrowth(settings.autoG, correct, assessment.predicted);
  return autoG === settings.autoG ? settings : { ...settings, autoG };
}

export interface CalibrationCell {
  n: number;
  correct: number;
  predSum: number;
}

export interface CalibrationTable {
  v: 1;
  cells: Record<string, CalibrationCell>;
}

export function emptyCalibration(): CalibrationTable {
  return { v: 1, cells: {} };
}

export function loadCalibration(storage: KeyValueStorage | null | undefined): CalibrationTable {
  const text = readKey(storage, CALIBRATION_KEY);
  if (text === null) return emptyCalibration();
  try {
    const t = JSON.parse(text) as Partial<CalibrationTable> | null;
    if (!t || typeof t !== 'object' || t.v !== 1 || !t.cells || typeof t.cells !== 'object') return emptyCalibration();
    return { v: 1, cells: t.cells };
  } catch {
    return emptyCalibration();
  }
}

export function saveCalibration(storage: KeyValueStorage | null | undefined, table: CalibrationTable): void {
  writeKey(storage, CALIBRATION_KEY, JSON.stringify(table));
}

export function calibrationKey(predicted: number, newSitting: boolean, earlierAnswers: number): string {
  let bucket = Math.floor(predicted * 10);
  if (!Number.isFinite(bucket)) bucket = 0;
  bucket = Math.min(9, Math.max(0, bucket));
  const q = earlierAnswers <= 0 ? 'q0' : earlierAnswers === 1 ? 'q1' : 'q2+';
  return `${bucket}|${newSitting ? 'first' : 'sibling'}|${q}`;
}

export function tallyCalibration(
  table: CalibrationTable,
  predicted: number,
  correct: boolean,
  newSitting: boolean,
  earlierAnswers: number,
): CalibrationTable {
  const key = calibrationKey(predicted, newSitting, earlierAnswers);
  const old = table.cells[key] ?? { n: 0, correct: 0, predSum: 0 };
  return {
    v: 1,
    cells: {
      ...table.cells,
      [key]: { n: old.n + 1, correct: old.correct + (correct ? 1 : 0), predSum: old.predSum + predicted },
    },
  };
}
