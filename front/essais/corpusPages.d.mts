// Pages of the shared corpus, by file name.
export declare const CORPUS: Record<string, string>;
