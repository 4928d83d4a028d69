// @vitest-environment node
import { beforeAll, describe, expect, it } from 'vitest';
import { deckToText, formatNumber, odtToMarkdown, openWorkbook, readOfficeZip, wordToMarkdown, workbookToText } from './index';
import { installXmlParser, zipFile } from './testing/zipFixture';

beforeAll(installXmlParser);

const W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math"';
const REL = 'http://schemas.openxmlformats.org/package/2006/relationships';
const problem = async (p: Promise<unknown>) => p.then(() => 'none', (e: { problem?: string }) => e.problem ?? String(e));

describe('readOfficeZip', () => {
  it('reads stored and deflated entries by name', async () => {
    const zip = readOfficeZip(zipFile([{ name: 'a.txt', data: 'stored é', method: 0 }, { name: 'dir/b.xml', data: '<x>' + 'y'.repeat(500) + '</x>' }]));
    expect(zip.names).toEqual(['a.txt', 'dir/b.xml']);
    expect(await zip.text('a.txt')).toBe('stored é');
    expect((await zip.text('dir/b.xml'))!.length).toBe(507);
    expect(await zip.read('missing')).toBeNull();
  });

  it.each([
    ['an OLE compound file (password-protected Office file)', Uint8Array.from([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1, ...new Array(40).fill(0)]), 'encrypted'],
    ['bytes without "PK"', new TextEncoder().encode('just some text that is long enough'), 'damaged'],
    ['"PK" without an end record', Uint8Array.from([0x50, 0x4b, ...new Array(40).fill(1)]), 'damaged'],
  ])('%s: %s', (_name, bytes, expected) => {
    expect(() => readOfficeZip(bytes)).toThrowError(expected);
  });

  it('an unknown method, a broken stream and an entry over the limit are refused on read', async () => {
    const odd = readOfficeZip(zipFile([{ name: 'x', data: 'abc', method: 12 }]));
    expect(await problem(odd.read('x'))).toBe('damaged');
    const bytes = zipFile([{ name: 'x', data: 'abcdefgh', method: 0 }]);
    // mark the stored entry as deflated: its bytes are no deflate stream
    bytes[8] = 8;
    bytes[bytes.length - 22 - 46 + 10] = 8;
    expect(await problem(readOfficeZip(bytes).read('x'))).toBe('damaged');
    const big = readOfficeZip(zipFile([{ name: 'big', data: 'z'.repeat(5000) }]), 4096);
    expect(await problem(big.read('big'))).toBe('tooLarge');
  });
});

function docx(body: string, extra: { styles?: string; numbering?: string; rels?: string; media?: Record<string, Uint8Array> } = {}) {
  const entries = [
    { name: 'word/document.xml', data: `<?xml version="1.0"?><w:document ${W}><w:body>${body}</w:body></w:document>` },
  ];
  if (extra.styles) entries.push({ name: 'word/styles.xml', data: `<w:styles ${W}>${extra.styles}</w:styles>` });
  if (extra.numbering) entries.push({ name: 'word/numbering.xml', data: `<w:numbering ${W}>${extra.numbering}</w:numbering>` });
  if (extra.rels) entries.push({ name: 'word/_rels/document.xml.rels', data: `<Relationships xmlns="${REL}">${extra.rels}</Relationships>` });
  const files = [...entries, ...Object.entries(extra.media ?? {}).map(([name, data]) => ({ name, data }))];
  return zipFile(files);
}
const p = (inner: string, pPr = '') => `<w:p>${pPr ? `<w:pPr>${pPr}</w:pPr>` : ''}${inner}</w:p>`;
const r = (text: string, rPr = '') => `<w:r>${rPr ? `<w:rPr>${rPr}</w:rPr>` : ''}<w:t xml:space="preserve">${text}</w:t></w:r>`;

describe('wordToMarkdown', () => {
  it('headings, emphasis, escapes, breaks, links, equations and tables', async () => {
    const styles =
      '<w:style w:type="paragraph" w:styleId="T"><w:name w:val="Title"/></w:style>' +
      '<w:style w:type="paragraph" w:styleId="H2"><w:name w:val="heading 2"/></w:style>' +
      '<w:style w:type="paragraph" w:styleId="Out"><w:name w:val="Custom"/><w:pPr><w:outlineLvl w:val="2"/></w:pPr></w:style>';
    const rels = `<Relationship Id="rL" Type="hyperlink" Target="https://example.com/a b>" TargetMode="External"/><Relationship Id="rF" Type="hyperlink" Target="file:///etc/passwd" TargetMode="External"/>`;
    const body = [
      p(r('The Title'), '<w:pStyle w:val="T"/>'),
      p(r('Second') + '<w:r><w:br/></w:r>' + r('line'), '<w:pStyle w:val="H2"/>'),
      p(r('Third level'), '<w:pStyle w:val="Out"/>'),
      p(r('bold ', '<w:b/>') + r('more', '<w:b w:val="1"/>') + r(' plain') + r(' both ', '<w:b/><w:i/>') + r('not', '<w:i w:val="0"/>')),
      p(r('1. not a list *x* [y] a|b')),
      p(r('# not heading')),
      p(r('a') + '<w:r><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t><w:br w:type="page"/><w:noBreakHyphen/></w:r>'),
      p(`<w:hyperlink r:id="rL">${r('site')}</w:hyperlink>${r(' and ')}<w:hyperlink r:id="rF">${r('file')}</w:hyperlink>`),
      p('<m:oMath><m:r><m:t>a`b</m:t></m:r></m:oMath>' + `<w:ins>${r(' ins')}</w:ins><w:del><w:r><w:delText>gone</w:delText></w:r></w:del>`),
      p(''),
      '<w:tbl><w:tr><w:tc><w:p>' + r('H1') + '</w:p></w:tc><w:tc><w:tcPr><w:gridSpan w:val="2"/></w:tcPr><w:p>' + r('wide') + '</w:p></w:tc></w:tr>' +
        '<w:tr><w:tc><w:p>' + r('x|y') + '</w:p><w:p>' + r('z') + '</w:p></w:tc><w:tc><w:p/></w:tc><w:tc><w:p>' + r('3') + '</w:p></w:tc></w:tr></w:tbl>',
      '<w:sdt><w:sdtContent>' + p(r('in control')) + '</w:sdtContent></w:sdt>',
    ].join('');
    const { markdown } = await wordToMarkdown(docx(body, { styles, rels }), { image: 'Image' });
    expect(markdown).toBe(
      [
        '# The Title',
        '## Second line',
        '### Third level',
        '**bold more** plain ***both*** not',
        '\\1. not a list \\*x\\* \\[y\\] a\\|b',
        '\\# not heading',
        'a b  \nc-',
        '[site](<https://example.com/a b%3E>) and file',
        '`a\'b` ins',
        '| H1 | wide |   |\n| --- | --- | --- |\n| x\\|y z |   | 3 |',
        'in control',
      ].join('\n\n') + '\n',
    );
  });

  it('lists by numbering format and level; list items follow each other by one line feed', async () => {
    const numbering =
      '<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:numFmt w:val="bullet"/></w:lvl><w:lvl w:ilvl="1"><w:numFmt w:val="decimal"/></w:lvl></w:abstractNum>' +
      '<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>';
    const item = (t: string, lvl: number, num = 1) => p(r(t), `<w:numPr><w:ilvl w:val="${lvl}"/><w:numId w:val="${num}"/></w:numPr>`);
    const body = item('one', 0) + item('sub', 1) + item('unknown', 0, 7) + p(r('after'));
    const { markdown } = await wordToMarkdown(docx(body, { numbering }), { image: 'Image' });
    expect(markdown).toBe('- one\n   1. sub\n- unknown\n\nafter\n');
  });

  it('images become media or the image text; text boxes follow their paragraph', async () => {
    const rels = `<Relationship Id="i1" Type="image" Target="media/pic.png"/><Relationship Id="i2" Type="image" Target="media/lost.png"/><Relationship Id="i3" Type="image" Target="media/x.tiff"/>`;
    const drawing = (id: string, descr: string) => `<w:r><w:drawing><wp:inline><wp:docPr id="1" descr="${descr}"/><a:graphic><a:graphicData><a:blip r:embed="${id}"/></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>`;
    const box = '<w:r><w:pict><w:txbxContent>' + p(r('boxed')) + '</w:txbxContent></w:pict></w:r>';
    const body = p(r('see ') + drawing('i1', 'a [cat]')) + p(drawing('i2', '') + drawing('i3', '')) + p(r('host') + box);
    const { markdown, media } = await wordToMarkdown(docx(body, { rels, media: { 'word/media/pic.png': Uint8Array.from([1, 2, 3]) } }), { image: 'Image not shown' });
    expect(markdown).toBe('see ![a \\[cat\\]](docx-media:1)\n\n*Image not shown**Image not shown*\n\nhost\n\nboxed\n');
    expect(media).toEqual({ 'docx-media:1': 'data:image/png;base64,AQID' });
  });

  it('a document without a body or without its part is damaged; an OLE file is encrypted', async () => {
    expect(await problem(wordToMarkdown(zipFile([{ name: 'word/document.xml', data: `<w:document ${W}/>` }]), { image: '' }))).toBe('damaged');
    expect(await problem(wordToMarkdown(zipFile([{ name: 'other.xml', data: '<a/>' }]), { image: '' }))).toBe('damaged');
    expect(await problem(wordToMarkdown(zipFile([{ name: 'word/document.xml', data: '<w:document' }]), { image: '' }))).toBe('damaged');
    expect(await problem(wordToMarkdown(Uint8Array.from([0xd0, 0xcf, 0x11, 0xe0, 0, 0, 0, 0]), { image: '' }))).toBe('encrypted');
  });
});

const ODF =
  'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"';

function odt(text: string, styles = '', automatic = '', manifest = '<manifest/>') {
  return zipFile([
    { name: 'mimetype', data: 'application/vnd.oasis.opendocument.text', method: 0 },
    { name: 'META-INF/manifest.xml', data: manifest },
    { name: 'styles.xml', data: `<office:document-styles ${ODF}><office:styles>${styles}</office:styles></office:document-styles>` },
    { name: 'content.xml', data: `<office:document-content ${ODF}><office:automatic-styles>${automatic}</office:automatic-styles><office:body><office:text>${text}</office:text></office:body></office:document-content>` },
  ]);
}

describe('odtToMarkdown', () => {
  it('"Titel" and "_20_" headings, inherited emphasis, spans, spaces, links and tables', async () => {
    const styles =
      '<style:style style:name="Titel" style:family="paragraph"/>' +
      '<style:style style:name="Heading_20_2" style:display-name="Heading 2" style:family="paragraph"/>' +
      '<style:style style:name="Sub" style:family="paragraph" style:parent-style-name="Heading_20_2"/>' +
      '<style:style style:name="Strong" style:family="text"><style:text-properties fo:font-weight="700"/></style:style>';
    const automatic =
      '<style:style style:name="T1" style:family="text" style:parent-style-name="Strong"/>' +
      '<style:style style:name="T2" style:family="text"><style:text-properties fo:font-style="oblique"/></style:style>' +
      '<style:style style:name="P1" style:family="paragraph" style:parent-style-name="Heading_20_2"/>';
    const body = [
      '<text:p text:style-name="Titel">Mein   Titel</text:p>',
      '<text:p text:style-name="P1">Second</text:p>',
      '<text:p text:style-name="Sub">Inherited</text:p>',
      '<text:h text:outline-level="3">Outline</text:h>',
      '<text:p>a <text:span text:style-name="T1">bold</text:span> <text:span text:style-name="T2">it</text:span><text:s text:c="3"/>x<text:tab/>y<text:line-break/>z<text:note><text:note-body><text:p>note</text:p></text:note-body></text:note><text:bookmark text:name="b"/></text:p>',
      '<text:p>see <text:a xlink:href="https://example.org/x">site</text:a>, <text:soft-page-break/>- dash</text:p>',
      '<text:p>- starts like a list</text:p>',
      '<text:section><text:p>in section</text:p></text:section>',
      '<table:table><table:table-header-rows><table:table-row><table:table-cell table:number-columns-spanned="2"><text:p>Head</text:p></table:table-cell><table:covered-table-cell/></table:table-row></table:table-header-rows>' +
        '<table:table-row><table:table-cell><text:p>1</text:p></table:table-cell><table:table-cell><text:p>2</text:p></table:table-cell></table:table-row></table:table>',
    ].join('');
    const { markdown } = await odtToMarkdown(odt(body, styles, automatic), { image: 'Image' });
    expect(markdown).toBe(
      ['# Mein Titel', '## Second', '## Inherited', '### Outline', 'a **bold** *it*   x y  \nz', 'see [site](<https://example.org/x>), - dash', '\\- starts like a list', 'in section', '| Head |   |\n| --- | --- |\n| 1 | 2 |'].join('\n\n') + '\n',
    );
  });

  it('nested lists with their markers and the item paragraphs after the first', async () => {
    const automatic =
      '<text:list-style style:name="L1"><text:list-level-style-bullet text:level="1" text:bullet-char="•"/><text:list-level-style-number text:level="2" style:num-format="1"/></text:list-style>';
    const body =
      '<text:list text:style-name="L1"><text:list-item><text:p>one</text:p><text:p>more of one</text:p>' +
      '<text:list><text:list-item><text:p>nested</text:p></text:list-item></text:list></text:list-item>' +
      '<text:list-item><text:p>two</text:p></text:list-item></text:list><text:p>after</text:p>';
    const { markdown } = await odtToMarkdown(odt(body, '', automatic), { image: 'Image' });
    expect(markdown).toBe('- one\n   more of one\n   1. nested\n- two\n\nafter\n');
  });

  it('an encrypted manifest and a missing text body', async () => {
    expect(await problem(odtToMarkdown(odt('<text:p>x</text:p>', '', '', '<manifest><encryption-data/></manifest>'), { image: '' }))).toBe('encrypted');
    const noBody = zipFile([{ name: 'content.xml', data: `<office:document-content ${ODF}><office:body/></office:document-content>` }]);
    expect(await problem(odtToMarkdown(noBody, { image: '' }))).toBe('damaged');
  });
});

const PML = 'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"';

describe('deckToText', () => {
  it('slides in the order of the slide list, paragraphs with breaks, empty ones left out', async () => {
    const slide = (paras: string) => `<p:sld ${PML}><p:cSld><p:spTree><p:sp><p:txBody>${paras}</p:txBody></p:sp></p:spTree></p:cSld></p:sld>`;
    const deck = zipFile([
      { name: 'ppt/presentation.xml', data: `<p:presentation ${PML}><p:sldIdLst><p:sldId id="257" r:id="rB"/><p:sldId id="256" r:id="rA"/><p:sldId id="258" r:id="rX"/></p:sldIdLst></p:presentation>` },
      { name: 'ppt/_rels/presentation.xml.rels', data: `<Relationships xmlns="${REL}"><Relationship Id="rA" Target="slides/slide1.xml"/><Relationship Id="rB" Target="/ppt/slides/slide2.xml"/><Relationship Id="rX" Target="https://x" TargetMode="External"/></Relationships>` },
      { name: 'ppt/slides/slide1.xml', data: slide('<a:p><a:r><a:t>First &amp; one</a:t></a:r></a:p><a:p><a:r><a:t>  </a:t></a:r></a:p>') },
      { name: 'ppt/slides/slide2.xml', data: slide('<a:p><a:r><a:t>Shown</a:t></a:r><a:br/><a:r><a:t>first</a:t></a:r></a:p>') },
    ]);
    expect(await deckToText(deck)).toBe('## Slide 1\n\nShown\nfirst\n\n## Slide 2\n\nFirst & one');
  });
});

describe('number formats', () => {
  it.each([
    [1, 'yyyy-mm-dd', false, '1900-01-01'],
    [59, 'yyyy-mm-dd', false, '1900-02-28'],
    [60, 'yyyy-mm-dd', false, '1900-02-28'],
    [61, 'yyyy-mm-dd', false, '1900-03-01'],
    [0, 'yyyy-mm-dd', true, '1904-01-01'],
    [45000.75, 'yyyy-mm-dd h:mm', false, '2023-03-15 18:00'],
    [0.75, 'h:mm AM/PM', false, '6:00 PM'],
    [0.0001, 'h:mm:ss AM/PM', false, '12:00:08 AM'],
    [0.5, '0%', false, '50%'],
    [0.1234, '0.00%', false, '12.34%'],
    [1234.5, '#,##0.00', false, '1,234.50'],
    [-1234567.891, '#,##0', false, '-1,234,568'],
    [7.6, '0', false, '8'],
    [1.5, '[h]:mm', false, '36:00'],
    [-1.5, '[h]:mm:ss', false, '-36:00:00'],
    [12345.678, '0.00E+00', false, '1.23E+4'],
    [0.1 + 0.2, 'General', false, '0.3'],
    [1234.5, '"Total: "#,##0.0;[Red]-0.0', false, '1,234.5'],
    [3, '0.00\\d', false, '3.00'],
  ])('%s with %j (1904: %s) shows %s', (value, code, d1904, shown) => {
    expect(formatNumber(value, code, d1904)).toBe(shown);
  });
});

const SML = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"';

function xlsx(sheets: { name: string; xml: string; state?: string }[], extra: { shared?: string; styles?: string; pr?: string } = {}) {
  const entries = [
    {
      name: 'xl/workbook.xml',
      data: `<workbook ${SML}>${extra.pr ?? ''}<sheets>${sheets.map((s, k) => `<sheet name="${s.name}" sheetId="${k + 1}" r:id="rId${k + 1}"${s.state ? ` state="${s.state}"` : ''}/>`).join('')}<sheet name="NoRel" sheetId="99" r:id="rId99"/></sheets></workbook>`,
    },
    { name: 'xl/_rels/workbook.xml.rels', data: `<Relationships xmlns="${REL}">${sheets.map((_, k) => `<Relationship Id="rId${k + 1}" Target="worksheets/sheet${k + 1}.xml"/>`).join('')}</Relationships>` },
    ...sheets.map((s, k) => ({ name: `xl/worksheets/sheet${k + 1}.xml`, data: `<worksheet ${SML}>${s.xml}</worksheet>` })),
  ];
  if (extra.shared) entries.push({ name: 'xl/sharedStrings.xml', data: `<sst ${SML}>${extra.shared}</sst>` });
  if (extra.styles) entries.push({ name: 'xl/styles.xml', data: `<styleSheet ${SML}>${extra.styles}</styleSheet>` });
  return zipFile(entries);
}

describe('openWorkbook and workbookToText', () => {
  const styles = '<numFmts><numFmt numFmtId="164" formatCode="0.0"/></numFmts><cellXfs><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="9"/></cellXfs>';
  const shared = '<si><t>Name</t></si><si><r><t>Ri</t></r><r><t>ch</t></r><rPh><t>ignored</t></rPh></si><si><t>a_x000D_b</t></si>';
  const sheet1 =
    '<dimension ref="A1:C6"/><sheetData>' +
    '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="C1" t="s"><v>1</v></c></row>' +
    '<row r="2"><c r="A2" s="1"><v>45000</v></c><c r="B2" s="2"><v>2.25</v></c><c r="C2" s="3"><v>0.5</v></c></row>' +
    '<row r="3"><c r="A3" t="b"><v>1</v></c><c t="inlineStr"><is><t>inline</t></is></c><c r="C3" t="e"><v>#DIV/0!</v></c></row>' +
    '<row r="4"><c r="A4"><v></v></c></row>' +
    '<row r="6"><c r="A6" t="s"><v>2</v></c><c r="B6" t="str"><v>x&amp;y</v></c></row>' +
    '</sheetData><mergeCells><mergeCell ref="A1:B2"/></mergeCells>';
  const formulas =
    '<sheetData><row r="1"><c r="A1"><v>1</v></c><c r="B1"><f t="shared" ref="B1:B3" si="0">A1+1</f><v>2</v></c><c r="C1"><f>SUM($A$1:A1)&amp;"B1"</f></c></row>' +
    '<row r="2"><c r="A2"><v>2</v></c><c r="B2"><f t="shared" si="0"/><v>3</v></c></row>' +
    '<row r="3"><c r="A3"><v>3</v></c><c r="B3"><f t="shared" si="0"/><v>4</v></c></row></sheetData>';
  const book = () =>
    xlsx(
      [
        { name: 'Data', xml: sheet1 },
        { name: 'Hidden', xml: '<sheetData/>', state: 'hidden' },
        { name: 'Calc', xml: formulas },
      ],
      { shared, styles },
    );

  it('visible sheets, display texts, merges, total and gap rows', async () => {
    const wb = await openWorkbook(book());
    expect(wb.sheets).toEqual(['Data', 'Calc']);
    const s = await wb.sheet(0);
    expect(s.merges).toEqual([{ r0: 0, c0: 0, r1: 1, c1: 1 }]);
    expect(s.total).toBe(6);
    expect(s.next(2)).toEqual([
      ['Name', '', 'Rich'],
      ['2023-03-15', '2.3', '50%'],
    ]);
    expect(s.done).toBe(false);
    expect(s.next(10)).toEqual([['TRUE', 'inline', '#DIV/0!'], [], [], ['a\rb', 'x&y']]);
    expect(s.done).toBe(true);
  });

  it('a shared formula moves its relative references', async () => {
    const wb = await openWorkbook(book(), { formulas: true });
    const rows = (await wb.sheet(1)).next(5);
    expect(rows).toEqual([
      ['1', '2 (=A1+1)', '(=SUM($A$1:A1)&"B1", not calculated)'],
      ['2', '3 (=A2+1)'],
      ['3', '4 (=A3+1)'],
    ]);
  });

  it('the whole book as text; the 1904 system; a missing sheet part is damaged', async () => {
    expect(await workbookToText(book())).toBe(
      '## Data\n\nName |  | Rich\n2023-03-15 | 2.3 | 50%\nTRUE | inline | #DIV/0!\n\n\na\rb | x&y\n\n## Calc\n\n1 | 2\n2 | 3\n3 | 4',
    );
    const d1904 = xlsx([{ name: 'S', xml: '<sheetData><row r="1"><c s="1"><v>0</v></c></row></sheetData>' }], { styles, pr: '<workbookPr date1904="true"/>' });
    expect(await workbookToText(d1904)).toBe('## S\n\n1904-01-01');
    const broken = zipFile([
      { name: 'xl/workbook.xml', data: `<workbook ${SML}><sheets><sheet name="A" r:id="r1"/></sheets></workbook>` },
      { name: 'xl/_rels/workbook.xml.rels', data: `<Relationships xmlns="${REL}"><Relationship Id="r1" Target="worksheets/gone.xml"/></Relationships>` },
    ]);
    const wb = await openWorkbook(broken);
    expect(wb.sheets).toEqual(['A']);
    expect(await problem(wb.sheet(0))).toBe('damaged');
    expect(await problem(openWorkbook(zipFile([{ name: 'xl/workbook.xml', data: `<workbook ${SML}/>` }])))).toBe('damaged');
  });
});
