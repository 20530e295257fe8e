// What the browser benches add to Chromium's arguments: none of Chromium's
// own interface work (extensions and component apps with their background
// pages, translation, media routing, hints, the spare renderer kept ready),
// so that the figures hold the page's work and not the browser's.
export const ARGUMENTS_SANS_INTERFACE = [
  '--disable-extensions',
  '--disable-component-extensions-with-background-pages',
  '--disable-default-apps',
  '--no-default-browser-check',
  '--disable-features=Translate,MediaRouter,OptimizationHints,SpareRendererForSitePerProcess,DialMediaRouteProvider',
];
