import { describe, expect, it } from 'vitest';
import {
  CALIBRATION_KEY,
  MEMORY_SETTINGS_KEY,
  adjustForgetting,
  adjustGrowth,
  calibrationKey,
  defaultMemorySettings,
  loadCalibration,
  loadMemorySettings,
  paramsForSettings,
  tallyCalibration,
  tuneSettings,
} from './settings';
import { memoryStorage } from './storage';

describe('memory settings', () => {
  it.each([
    ['no stored text', null, { auto: true, rho: 0.87, kS: 1, g: 2 }],
    ['manual serious', '{"auto": false, "intensity": "serious"}', { auto: false, rho: 0.95, kS: 1, g: 2 }],
    ['manual easy fast', '{"auto": false, "intensity": "easy", "forgetSpeed": "fast"}', { auto: false, rho: 0.85, kS: 0.7, g: 2 }],
    ['manual slow', '{"auto": false, "forgetSpeed": "slow", "autoG": 3}', { auto: false, rho: 0.9, kS: 1.3, g: 2 }],
    ['auto tuned', '{"autoKS": 1.4, "autoG": 2.5}', { auto: true, rho: 0.87, kS: 1.4, g: 2.5 }],
    ['autoKS not a number', '{"autoKS": "x"}', { auto: true, rho: 0.87, kS: 1, g: 2 }],
    ['unparsable', '{oops', { auto: true, rho: 0.87, kS: 1, g: 2 }],
  ])('%s', (_n, text, want) => {
    const st = memoryStorage(text === null ? {} : { [MEMORY_SETTINGS_KEY]: text });
    const s = loadMemorySettings(st);
    const p = paramsForSettings(s);
    expect({ auto: s.auto, rho: p.rho_target, kS: p.k_S, g: p.g }).toEqual(want);
    expect(p.S0).toBe(1.5);
  });

  it('keeps unknown keys', () => {
    expect(loadMemorySettings(memoryStorage({ [MEMORY_SETTINGS_KEY]: '{"future": 1}' })).future).toBe(1);
  });

  it('unreadable storage gives the defaults', () => {
    const bad = { getItem: () => { throw new Error('no'); }, setItem: () => { throw new Error('no'); }, removeItem() {} };
    expect(loadMemorySettings(bad)).toEqual(defaultMemorySettings);
  });
});

describe('automatic tuning', () => {
  it.each([
    ['k_S right at 0.6', adjustForgetting(1, true, 0.6), 1.02],
    ['k_S wrong at 0.9', adjustForgetting(1, false, 0.9), 0.955],
    ['k_S floor', Array.from({ length: 30 }).reduce<number>((k) => adjustForgetting(k, false, 0.9), 1), 0.5],
    ['k_S ceiling', adjustForgetting(1.99, true, 0), 2],
    ['k_S non-finite', adjustForgetting(NaN, true, 0.5), 1],
    ['g right at 0.2', adjustGrowth(2, true, 0.2), 2.024],
    ['g ceiling', adjustGrowth(4.99, true, 0), 5],
    ['g floor', adjustGrowth(1.21, false, 1), 1.2],
  ])('%s', (_n, got, want) => {
    expect(got).toBeCloseTo(want, 10);
  });

  it('manual mode and unpredicted answers change no setting', () => {
    const manual = { ...defaultMemorySettings, auto: false };
    expect(tuneSettings(manual, true, { predicted: 0.5, calibrates: 'k_S' })).toBe(manual);
    const auto = { ...defaultMemorySettings };
    expect(tuneSettings(auto, true, { predicted: null, calibrates: null })).toBe(auto);
    expect(tuneSettings(auto, true, { predicted: 0.5, calibrates: null })).toBe(auto);
    expect(tuneSettings(auto, true, { predicted: 0.5, calibrates: 'g' }).autoG).toBeCloseTo(2.015, 10);
  });
});

describe('calibration table', () => {
  it.each([
    [1.0, true, 0, '9|first|q0'],
    [0.05, false, 1, '0|sibling|q1'],
    [0.75, true, 1, '7|first|q1'],
    [0.9999, true, 5, '9|first|q2+'],
    [-0.2, true, 2, '0|first|q2+'],
  ])('calibrationKey(%s, %s, %s) = %s', (p, first, earlier, key) => {
    expect(calibrationKey(p, first, earlier)).toBe(key);
  });

  it('tallies and loads', () => {
    let t = loadCalibration(memoryStorage());
    t = tallyCalibration(t, 0.75, true, true, 1);
    t = tallyCalibration(t, 0.72, false, true, 1);
    expect(t).toEqual({ v: 1, cells: { '7|first|q1': { n: 2, correct: 1, predSum: 1.47 } } });
    expect(loadCalibration(memoryStorage({ [CALIBRATION_KEY]: '{"v":2,"cells":{}}' }))).toEqual({ v: 1, cells: {} });
    expect(loadCalibration(memoryStorage({ [CALIBRATION_KEY]: '{"v":1}' }))).toEqual({ v: 1, cells: {} });
  });
});
