// The main window's daily statistics recorder, drawn in the frame's bookkeeping slot.
import { useEffect } from 'react';
import { wikiStore } from '../store';
import { startStatsRecorder } from './today';

export function StatsRecorder() {
  useEffect(() => startStatsRecorder(wikiStore), []);
  return null;
}
