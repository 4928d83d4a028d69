import { describe, expect, it } from 'vitest';
import { currentCue, findSubtitleName, parseSubtitles, parseTime, toWebVtt, transcriptTime } from './subtitles';

describe('subtitle files', () => {
  it('finds the file by the media name, vtt before srt, ignoring case and normalization', () => {
    expect(findSubtitleName('Lecture.MP4', ['notes.md', 'lecture.srt'])).toBe('lecture.srt');
    expect(findSubtitleName('Lecture.MP4', ['Lecture.srt', 'LECTURE.VTT'])).toBe('LECTURE.VTT');
    expect(findSubtitleName('Cafe\u0301.webm', ['café.vtt'])).toBe('café.vtt');
    expect(findSubtitleName('talk.mp4', ['talk.mp4.srt', 'talks.srt'])).toBeNull();
  });

  it.each([
    ['1:02:03,5', 3723.5],
    ['00:01.250', 1.25],
    ['01:02', 62],
    ['00:00:07,09', 7.09],
    ['1:2:3', 3723],
    ['00:01.2500', null],
    ['abc', null],
  ])('reads the time %s', (text, want) => {
    expect(parseTime(text)).toBe(want);
  });

  it('parses SubRip with a BOM, CR line ends, tags, entities and broken blocks', () => {
    const srt =
      '\uFEFF1\r\n00:00:01,000 --> 00:00:02,500\r\n<i>Hello</i> &AMP; <font color="red">welcome</font>\r\n\r\n' +
      '2\r00:00:03,000 --> xx\rskipped\r\r' +
      '3\n1:02:03,5 --> 1:02:05,0 align:start\n  <v Anna>first</v> line  \n\n second &lt;b&gt; &nbsp;\n\n' +
      '4\n00:00:09,000 --> 00:00:10,000\n<b></b>\n';
    expect(parseSubtitles(srt)).toEqual([
      { start: 1, end: 2.5, text: 'Hello & welcome' },
      { start: 3723.5, end: 3725, text: 'first line' },
    ]);
  });

  it('parses WebVTT with a header, cue ids and inline time stamps, sorted by start', () => {
    const vtt = 'WEBVTT\n\nb\n00:05.000 --> 00:06.000\nlater\n\na\n00:01.000 --> 00:02.000\n<c.yellow>one</c> <00:01.500>two\n';
    expect(parseSubtitles(vtt)).toEqual([
      { start: 1, end: 2, text: 'one two' },
      { start: 5, end: 6, text: 'later' },
    ]);
  });

  it('rebuilds WebVTT with padded times and escaped text', () => {
    expect(toWebVtt([{ start: 3723.5, end: 3725.004, text: 'a < b & c > d' }])).toBe(
      'WEBVTT\n\n01:02:03.500 --> 01:02:05.004\na &lt; b &amp; c &gt; d\n',
    );
  });

  it('writes transcript times and finds the current cue', () => {
    expect([transcriptTime(5.9), transcriptTime(65), transcriptTime(3723.5)]).toEqual(['0:05', '1:05', '1:02:03']);
    const cues = [
      { start: 1, end: 2, text: 'a' },
      { start: 3, end: 5, text: 'b' },
      { start: 4, end: 8, text: 'c' },
    ];
    expect([0.5, 1, 2, 3.5, 4.5, 7.9, 8].map((t) => currentCue(cues, t))).toEqual([-1, 0, -1, 1, 2, 2, -1]);
    expect(currentCue([], 1)).toBe(-1);
  });
});
