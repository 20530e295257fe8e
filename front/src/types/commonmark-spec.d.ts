// The CommonMark suite's examples, as the package reads them from its text.
declare module 'commonmark-spec' {
  export interface ExempleCommonMark {
    markdown: string;
    html: string;
    section: string;
    number: number;
  }
  const spec: { text: string; tests: ExempleCommonMark[] };
  export default spec;
}
