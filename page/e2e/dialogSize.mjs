// The export dialog's height as the interface kit draws it with no recording loaded
// (Chromium measures 458.5 px), shared by the Chromium suite and the real-app suite, so that
// WebKitGTK is held to the same compact layout.
export const EXPORT_DIALOG_HEIGHT = 458;
// Fonts rasterise a little differently from one engine to the other.
export const HEIGHT_TOLERANCE = 4;

/**
 * The open export dialog's height in whole pixels, measured in the page; null while it is not
 * open. WebKit lays out in sixty-fourths of a pixel and reports 453.99997 for what it draws as
 * 454 rows.
 */
export const MEASURE_EXPORT_DIALOG = `
  const dialog = document.querySelector('dialog.export-dialog');
  return dialog && dialog.open ? Math.round(dialog.getBoundingClientRect().height) : null;`;
